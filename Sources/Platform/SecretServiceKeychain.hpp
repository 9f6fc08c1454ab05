#pragma once

#include "Platform/Keychain.hpp"

#include <mutex>

namespace Platform {

// The keychain on the desktop's Secret Service (gnome-keyring, KWallet) over the session bus.
// Items go to the default collection with the attributes service and account, their data as a
// binary secret. Nothing is ever written to a file by this process; a store that cannot be
// reached answers notAvailable, a locked collection interactionNotAllowed (no unlock prompt).
class SecretServiceKeychain final : public Keychain {
public:
    KeychainStatus addItem(const KeychainItemAddress& address,
                           std::span<const std::uint8_t> data) override;
    KeychainReadResult copyMatching(const KeychainItemAddress& address) override;
    KeychainStatus updateItem(const KeychainItemAddress& address,
                              std::span<const std::uint8_t> data) override;
    KeychainStatus deleteItem(const KeychainItemAddress& address) override;

private:
    // Serialises the calls, so that an add's check for an existing item and its creation are
    // not interleaved with another call of this process.
    std::mutex mutex_;
};

} // namespace Platform
