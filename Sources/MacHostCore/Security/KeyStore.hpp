#pragma once

#include "MacHostCore/Security/KeyStoreError.hpp"
#include "Platform/Keychain.hpp"
#include "Platform/KeychainSecret.hpp"
#include "Platform/RandomSource.hpp"

#include <optional>
#include <string>

namespace MacHostCore {

// Keeps one API key as a text secret in one keychain item, and makes new keys.
class KeyStore {
public:
    KeyStore(Platform::Keychain& keychain, std::string service, std::string account)
        : secret_(keychain, std::move(service), std::move(account)) {}

    const std::string& service() const { return secret_.service(); }
    const std::string& account() const { return secret_.account(); }

    // The stored key, or none when there is no item. KeyStoreError corruptedData when the
    // item's data is not UTF-8.
    std::optional<std::string> readAPIKey() const;
    // Creates the item or replaces its data.
    void saveAPIKey(const std::string& key) const;
    // Removes the item; a missing item is no failure.
    void deleteAPIKey() const;
    // The stored key, or a new one that is saved first.
    std::string loadOrCreateAPIKey() const;
    // Removes the key and saves a new one, which it returns; a keychain that keeps the item
    // after the removal gives back the key it kept.
    std::string replaceAPIKey() const;

    // "sk-qz-" and the URL-safe base64 of 24 random bytes, 38 characters. A random source that
    // fails makes no key: KeyStoreError unexpectedStatus with its status is thrown instead.
    static std::string generateAPIKey();
    static std::string generateAPIKey(Platform::RandomSource& random);

private:
    Platform::KeychainSecret<KeyStoreError> secret_;
};

} // namespace MacHostCore
