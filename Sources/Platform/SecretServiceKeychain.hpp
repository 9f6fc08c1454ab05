#pragma once

#include "Platform/Keychain.hpp"

#include <memory>
#include <mutex>

namespace Platform {

// The keychain on the desktop's Secret Service (gnome-keyring, KWallet) over the session bus.
// Items go to the default collection with the attributes service and account, their data as a
// binary secret. Nothing is ever written to a file by this process; a store that cannot be
// reached answers notAvailable, a locked collection interactionNotAllowed (no unlock prompt).
// A service that starts later, or restarts, is reached by the next call.
class SecretServiceKeychain final : public Keychain {
public:
    SecretServiceKeychain();
    ~SecretServiceKeychain() override;
    SecretServiceKeychain(const SecretServiceKeychain&) = delete;
    SecretServiceKeychain& operator=(const SecretServiceKeychain&) = delete;

    KeychainStatus addItem(const KeychainItemAddress& address,
                           std::span<const std::uint8_t> data) override;
    KeychainReadResult copyMatching(const KeychainItemAddress& address) override;
    KeychainStatus updateItem(const KeychainItemAddress& address,
                              std::span<const std::uint8_t> data) override;
    KeychainStatus deleteItem(const KeychainItemAddress& address) override;

private:
    class Connection;

    // Runs `operation` on the service, connected first when it is not. A service connection
    // that fails as a service gone away does is dropped, and the operation runs once more on a
    // new one: the service may have restarted since it was connected.
    template <class Operation>
    auto withConnection(Operation operation);

    // Serialises the calls, so that an add's check for an existing item and its creation are
    // not interleaved with another call of this process.
    std::mutex mutex_;
    std::unique_ptr<Connection> connection_;
};

} // namespace Platform
