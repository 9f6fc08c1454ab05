#pragma once

#include "Platform/Keychain.hpp"
#include "Platform/KeychainSecret.hpp"
#include "Platform/KeychainStatusError.hpp"
#include "Shared/Crypto/CryptoIdentity.hpp"

#include <string>

namespace Shared {

// Keeps the raw private key of the device's identity in one keychain item.
class CryptoIdentityStore {
public:
    class KeychainError : public Platform::KeychainStatusError {
    public:
        explicit KeychainError(Kind kind, Platform::KeychainStatus status = 0)
            : KeychainStatusError("CryptoIdentityStore.KeychainError", kind, status) {}
    };

    CryptoIdentityStore(Platform::Keychain& keychain, std::string service, std::string account)
        : privateKey_(keychain, std::move(service), std::move(account)) {}

    const std::string& service() const { return privateKey_.service(); }
    const std::string& account() const { return privateKey_.account(); }

    // The stored identity, or a new one that is stored first. A stored key that is not a valid
    // raw key fails with CryptoError and stays in place until reset.
    CryptoIdentity loadOrCreate() const;
    // Removes the item; a missing item is no failure.
    void reset() const { privateKey_.reset(); }

private:
    Platform::KeychainSecret<KeychainError> privateKey_;
};

} // namespace Shared
