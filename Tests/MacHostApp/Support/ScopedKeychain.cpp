/*
 * Wraps a Secret Service keychain for tests. Each item operation first checks whether its account
 * is refused and, if so, returns internalComponent without touching the store. Otherwise it
 * prefixes the service with this object's random namespace and records the address, so that the
 * destructor can delete it. refuse() and allow() edit the refused set. read() fetches through the
 * namespace with neither a refusal check nor a record. A mutex guards both sets.
 */
#include "ScopedKeychain.hpp"

#include "Platform/Uuid.hpp"

namespace MacHostAppTests {

// A random UUID makes the prefix differ between objects; the trailing colon separates it from the
// real service name.
ScopedKeychain::ScopedKeychain() : namespace_("test-" + Platform::Uuid::random().uuidString() + ":") {}

ScopedKeychain::~ScopedKeychain() {
    // These deletes call keychain_ directly with the already prefixed service, so refusals no
    // longer apply. Every address ever scoped is deleted, including ones that were only read.
    for (const auto& [service, account] : touched_) keychain_.deleteItem({service, account});
}

void ScopedKeychain::refuse(const std::string& account) {
    std::lock_guard lock(mutex_);
    refused_.insert(account);
}

void ScopedKeychain::allow(const std::string& account) {
    std::lock_guard lock(mutex_);
    refused_.erase(account);
}

std::string ScopedKeychain::read(const std::string& service, const std::string& account) {
    const auto result = keychain_.copyMatching({namespace_ + service, account});
    // When there is no data, the result is an empty string.
    if (!result.data) return {};
    return {result.data->bytes().begin(), result.data->bytes().end()};
}

Platform::KeychainItemAddress ScopedKeychain::scoped(const Platform::KeychainItemAddress& address) {
    std::lock_guard lock(mutex_);
    // touched_ is a set, so an address used many times is recorded only once.
    touched_.emplace(namespace_ + address.service, address.account);
    return {namespace_ + address.service, address.account};
}

bool ScopedKeychain::refused(const Platform::KeychainItemAddress& address) {
    std::lock_guard lock(mutex_);
    return refused_.contains(address.account);
}

Platform::KeychainStatus ScopedKeychain::addItem(const Platform::KeychainItemAddress& address,
                                                 std::span<const std::uint8_t> data) {
    if (refused(address)) return internalComponent;
    return keychain_.addItem(scoped(address), data);
}

Platform::KeychainReadResult
ScopedKeychain::copyMatching(const Platform::KeychainItemAddress& address) {
    if (refused(address)) return {internalComponent, std::nullopt};
    return keychain_.copyMatching(scoped(address));
}

Platform::KeychainStatus ScopedKeychain::updateItem(const Platform::KeychainItemAddress& address,
                                                    std::span<const std::uint8_t> data) {
    if (refused(address)) return internalComponent;
    return keychain_.updateItem(scoped(address), data);
}

Platform::KeychainStatus ScopedKeychain::deleteItem(const Platform::KeychainItemAddress& address) {
    if (refused(address)) return internalComponent;
    return keychain_.deleteItem(scoped(address));
}

} // namespace MacHostAppTests
