#pragma once

#include "Platform/Keychain.hpp"
#include "Platform/KeychainItem.hpp"
#include "Platform/SecretBytes.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace Platform {

// A secret kept in one keychain item: read, saved, made on first use, replaced and removed. The
// API-key, identity and endpoint-secret stores are built on it; each fails with its own error
// type. Nothing is cached: every call asks the keychain again.
template <KeychainErrorType Error>
class KeychainSecret {
public:
    KeychainSecret(Keychain& keychain, std::string service, std::string account)
        : item_(keychain, std::move(service), std::move(account)) {}

    const std::string& service() const { return item_.service(); }
    const std::string& account() const { return item_.account(); }

    // The stored bytes, or none when there is no item.
    std::optional<SecretBytes> read() const { return item_.read<Error>(); }

    // Creates the item or replaces its bytes.
    void save(std::span<const std::uint8_t> bytes) const { item_.save<Error>(bytes); }

    // The stored bytes, whatever their length (the owner judges them), or else the bytes of
    // `create()`, added as a new item. An item that appeared in the meantime is a failure: a
    // stored secret is never overwritten.
    template <std::invocable Create>
    SecretBytes loadOrAdd(Create&& create) const {
        if (auto stored = read()) {
            return std::move(*stored);
        }
        SecretBytes created = std::forward<Create>(create)();
        item_.add<Error>(created.bytes());
        return created;
    }

    // The stored bytes when there are exactly `length` of them, or else the bytes of `create()`,
    // which take the place of a missing or wrong-length stored value.
    template <std::invocable Create>
    SecretBytes loadOrReplace(std::size_t length, Create&& create) const {
        if (auto stored = read(); stored && stored->size() == length) {
            return std::move(*stored);
        }
        SecretBytes created = std::forward<Create>(create)();
        save(created.bytes());
        return created;
    }

    // Removes the item and makes a new secret with `create()`; a keychain that keeps the item
    // after the removal gives back what it kept.
    template <std::invocable Create>
    SecretBytes replace(Create&& create) const {
        reset();
        return loadOrAdd(std::forward<Create>(create));
    }

    // Removes the item; a missing item is no failure.
    void reset() const { item_.remove<Error>(); }

private:
    KeychainItem item_;
};

} // namespace Platform
