#pragma once

#include "Platform/Keychain.hpp"
#include "Platform/KeychainStatusError.hpp"

#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace Platform {

template <class Error>
concept KeychainErrorType = std::derived_from<Error, KeychainStatusError> &&
    std::constructible_from<Error, KeychainStatusError::Kind, KeychainStatus>;

// One generic-password item of a store, with the read, add, save and delete steps that every
// store follows. Failures are thrown as the store's own error type.
class KeychainItem {
public:
    KeychainItem(Keychain& keychain, std::string service, std::string account)
        : keychain_(keychain), address_{std::move(service), std::move(account)} {}

    const std::string& service() const { return address_.service; }
    const std::string& account() const { return address_.account; }

    // The item's data, or none when there is no item.
    template <KeychainErrorType Error>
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

    // Adds the item; an existing item is a failure.
    template <KeychainErrorType Error>
    void add(std::span<const std::uint8_t> data) const {
        check<Error>(keychain_.addItem(address_, data));
    }

    // Adds the item, or replaces the data of an existing one.
    template <KeychainErrorType Error>
    void save(std::span<const std::uint8_t> data) const {
        auto status = keychain_.addItem(address_, data);
        if (status == Keychain::duplicateItem) {
            status = keychain_.updateItem(address_, data);
        }
        check<Error>(status);
    }

    // Deletes the item; a missing item is not a failure.
    template <KeychainErrorType Error>
    void remove() const {
        const auto status = keychain_.deleteItem(address_);
        if (status != Keychain::itemNotFound) {
            check<Error>(status);
        }
    }

private:
    template <KeychainErrorType Error>
    static void check(KeychainStatus status) {
        if (status != Keychain::success) {
            throw Error(Error::Kind::unexpectedStatus, status);
        }
    }

    Keychain& keychain_;
    KeychainItemAddress address_;
};

} // namespace Platform
