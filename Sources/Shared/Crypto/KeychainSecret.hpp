#pragma once

#include "Platform/Keychain.hpp"
#include "Platform/KeychainItem.hpp"
#include "Platform/SecretBytes.hpp"

#include <concepts>
#include <cstddef>
#include <string>
#include <utility>

namespace Shared {

// A secret kept in one keychain item: made on first use, read back by every later load, removed
// by reset. The identity and endpoint-secret stores are built on it; each fails with its own
// error type. Nothing is cached: every call asks the keychain again.
template <Platform::KeychainErrorType Error>
class KeychainSecret {
public:
    KeychainSecret(Platform::Keychain& keychain, std::string service, std::string account)
        : item_(keychain, std::move(service), std::move(account)) {}

    const std::string& service() const { return item_.service(); }
    const std::string& account() const { return item_.account(); }

    // The stored bytes, whatever their length (the owner judges them), or else the bytes of
    // `create()`, added as a new item. An item that appeared in the meantime is a failure: a
    // stored secret is never overwritten.
    template <std::invocable Create>
    Platform::SecretBytes loadOrAdd(Create&& create) const {
        if (auto stored = item_.read<Error>()) {
            return std::move(*stored);
        }
        Platform::SecretBytes created = std::forward<Create>(create)();
        item_.add<Error>(created.bytes());
        return created;
    }

    // The stored bytes when there are exactly `length` of them, or else the bytes of `create()`,
    // which take the place of a missing or wrong-length stored value.
    template <std::invocable Create>
    Platform::SecretBytes loadOrReplace(std::size_t length, Create&& create) const {
        if (auto stored = item_.read<Error>(); stored && stored->size() == length) {
            return std::move(*stored);
        }
        Platform::SecretBytes created = std::forward<Create>(create)();
        item_.save<Error>(created.bytes());
        return created;
    }

    // Removes the item; a missing item is no failure.
    void reset() const { item_.remove<Error>(); }

private:
    Platform::KeychainItem item_;
};

} // namespace Shared
