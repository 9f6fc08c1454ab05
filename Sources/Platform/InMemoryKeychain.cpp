/*
 * Keeps keychain items in a mutex-guarded map keyed by service and account. Each item holds
 * optional bytes, so an item can exist without data. A forced status, when set, answers every
 * keychain call before the map is looked at.
 */
#include "Platform/InMemoryKeychain.hpp"

namespace Platform {

KeychainStatus InMemoryKeychain::addItem(const KeychainItemAddress& address,
                                         std::span<const std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    if (forcedStatus_) {
        return *forcedStatus_;
    }
    // try_emplace leaves an existing item untouched, so a second add for the same address reports
    // duplicateItem.
    const auto [position, inserted] = items_.try_emplace(keyOf(address), SecretBytes(data));
    return inserted ? success : duplicateItem;
}

KeychainReadResult InMemoryKeychain::copyMatching(const KeychainItemAddress& address) {
    std::lock_guard lock(mutex_);
    if (forcedStatus_) {
        return {*forcedStatus_, std::nullopt};
    }
    const auto item = items_.find(keyOf(address));
    if (item == items_.end()) {
        return {itemNotFound, std::nullopt};
    }
    // An item placed by storeItemWithoutData yields success with no bytes.
    return {success, item->second};
}

KeychainStatus InMemoryKeychain::updateItem(const KeychainItemAddress& address,
                                            std::span<const std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    if (forcedStatus_) {
        return *forcedStatus_;
    }
    const auto item = items_.find(keyOf(address));
    if (item == items_.end()) {
        return itemNotFound;
    }
    item->second = SecretBytes(data);
    return success;
}

KeychainStatus InMemoryKeychain::deleteItem(const KeychainItemAddress& address) {
    std::lock_guard lock(mutex_);
    if (forcedStatus_) {
        return *forcedStatus_;
    }
    // Keys are unique, so erase removes 0 or 1 items.
    return items_.erase(keyOf(address)) == 1 ? success : itemNotFound;
}

void InMemoryKeychain::failEveryCallWith(std::optional<KeychainStatus> status) {
    std::lock_guard lock(mutex_);
    forcedStatus_ = status;
}

// Not subject to the forced status, and replaces any data already stored.
void InMemoryKeychain::storeItemWithoutData(const KeychainItemAddress& address) {
    std::lock_guard lock(mutex_);
    items_.insert_or_assign(keyOf(address), std::nullopt);
}

} // namespace Platform
