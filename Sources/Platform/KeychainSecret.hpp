#pragma once

#include "Platform/Keychain.hpp"
#include "Platform/KeychainStatusError.hpp"
#include "Platform/SecretBytes.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace Platform {

template <class Error>
concept KeychainErrorType = std::derived_from<Error, KeychainStatusError> &&
    std::constructible_from<Error, KeychainStatusError::Kind, KeychainStatus>;

// A secret kept in one generic-password item of a keychain: read, saved, made on first use,
// replaced and removed. The API-key, identity and endpoint-secret stores are built on it; each
// fails with its own error type. Nothing is cached: every call asks the keychain again.
template <KeychainErrorType Error>
class KeychainSecret {
public:
    KeychainSecret(Keychain& keychain, std::string service, std::string account)
        : keychain_(keychain), address_{std::move(service), std::move(account)} {}

    const std::string& service() const { return address_.service; }
    const std::string& account() const { return address_.account; }

    // The stored bytes, or none when there is no item.
    std::optional<SecretBytes> read() const {
        auto result = keychain_.copyMatching(address_);
        if (result.status == Keychain::itemNotFound) {
            return std::nullopt;
        }
        if (result.status != Keychain::success) {
            throw Error(Error::Kind::unexpectedStatus, result.status);
        }
        if (!result.data) {
            throw Error(Error::Kind::corruptedData, Keychain::success);
        }
        return std::move(result.data);
    }

    // Creates the item or replaces its bytes.
    void save(std::span<const std::uint8_t> bytes) const {
        auto status = keychain_.addItem(address_, bytes);
        if (status == Keychain::duplicateItem) {
            status = keychain_.updateItem(address_, bytes);
        }
        check(status);
    }

    // The stored bytes, whatever their length (the owner judges them), or else the bytes of
    // `create()`, added as a new item. An item that appeared in the meantime is a failure: a
    // stored secret is never overwritten.
    template <std::invocable Create>
    SecretBytes loadOrAdd(Create&& create) const {
        if (auto stored = read()) {
            return std::move(*stored);
        }
        SecretBytes created = std::forward<Create>(create)();
        check(keychain_.addItem(address_, created.bytes()));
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
    void reset() const {
        const auto status = keychain_.deleteItem(address_);
        if (status != Keychain::itemNotFound) {
            check(status);
        }
    }

private:
    static void check(KeychainStatus status) {
        if (status != Keychain::success) {
            throw Error(Error::Kind::unexpectedStatus, status);
        }
    }

    Keychain& keychain_;
    KeychainItemAddress address_;
};

} // namespace Platform
