#pragma once

#include "Platform/SecretServiceKeychain.hpp"

#include <mutex>
#include <set>
#include <string>

namespace MacHostAppTests {

// The desktop's real Secret Service, with every item's service put in a namespace of this
// object's own (so that tests running side by side never share an item) and removed again at
// the end. An account can be made to fail every operation, as a keychain that refuses does.
class ScopedKeychain final : public Platform::Keychain {
public:
    ScopedKeychain();
    ~ScopedKeychain() override;

    // From now on every operation on items of `account` fails, until allowed again.
    void refuse(const std::string& account);
    void allow(const std::string& account);
    // The data of an item, as the controller stored it; empty when there is none.
    std::string read(const std::string& service, const std::string& account);

    Platform::KeychainStatus addItem(const Platform::KeychainItemAddress& address,
                                     std::span<const std::uint8_t> data) override;
    Platform::KeychainReadResult copyMatching(const Platform::KeychainItemAddress& address) override;
    Platform::KeychainStatus updateItem(const Platform::KeychainItemAddress& address,
                                        std::span<const std::uint8_t> data) override;
    Platform::KeychainStatus deleteItem(const Platform::KeychainItemAddress& address) override;

private:
    Platform::KeychainItemAddress scoped(const Platform::KeychainItemAddress& address);
    bool refused(const Platform::KeychainItemAddress& address);

    const std::string namespace_;
    Platform::SecretServiceKeychain keychain_;
    std::mutex mutex_;
    std::set<std::string> refused_;
    std::set<std::pair<std::string, std::string>> touched_;
};

} // namespace MacHostAppTests
