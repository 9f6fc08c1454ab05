#pragma once

#include "Platform/Keychain.hpp"
#include "Platform/KeychainStatusError.hpp"
#include "Platform/RandomSource.hpp"
#include "Platform/SecretBytes.hpp"
#include "Platform/SystemRandomSource.hpp"
#include "Platform/KeychainSecret.hpp"

#include <string>

namespace Shared {

// Keeps the 32-byte secret of the peer-to-peer endpoint in one keychain item.
class IrohSecretStore {
public:
    class KeychainError : public Platform::KeychainStatusError {
    public:
        explicit KeychainError(Kind kind, Platform::KeychainStatus status = 0)
            : KeychainStatusError("IrohSecretStore.KeychainError", kind, status) {}
    };

    static constexpr std::size_t secretSize = 32;

    IrohSecretStore(Platform::Keychain& keychain, std::string service, std::string account,
                    Platform::RandomSource& random = Platform::systemRandomSource())
        : secret_(keychain, std::move(service), std::move(account)), random_(random) {}

    const std::string& service() const { return secret_.service(); }
    const std::string& account() const { return secret_.account(); }

    // The stored 32-byte secret, or a new random one that replaces a missing or wrong-length
    // stored value.
    Platform::SecretBytes loadOrCreate() const;
    // Removes the item; a missing item is no failure.
    void reset() const { secret_.reset(); }

private:
    Platform::KeychainSecret<KeychainError> secret_;
    Platform::RandomSource& random_;
};

} // namespace Shared
