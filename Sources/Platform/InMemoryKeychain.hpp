#pragma once

#include "Platform/Keychain.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace Platform {

// A keychain held in process memory, for tests of the stores' own logic. It can also answer
// every call with a fixed failure status, or a read with success but no data.
class InMemoryKeychain final : public Keychain {
public:
    KeychainStatus addItem(const KeychainItemAddress& address,
                           std::span<const std::uint8_t> data) override;
    KeychainReadResult copyMatching(const KeychainItemAddress& address) override;
    KeychainStatus updateItem(const KeychainItemAddress& address,
                              std::span<const std::uint8_t> data) override;
    KeychainStatus deleteItem(const KeychainItemAddress& address) override;

    // Every later call answers this status (none: behave normally again).
    void failEveryCallWith(std::optional<KeychainStatus> status);
    // Places an item whose read reports success without a data object.
    void storeItemWithoutData(const KeychainItemAddress& address);

private:
    using Key = std::pair<std::string, std::string>;
    static Key keyOf(const KeychainItemAddress& address) {
        return {address.service, address.account};
    }

    std::mutex mutex_;
    std::map<Key, std::optional<SecretBytes>> items_;
    std::optional<KeychainStatus> forcedStatus_;
};

} // namespace Platform
