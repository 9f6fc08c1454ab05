#pragma once

#include "Platform/SecretBytes.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace Platform {

// A keychain status code: 0 for success, a negative code for each kind of failure.
using KeychainStatus = std::int32_t;

// A generic-password item is addressed by these two attributes and nothing else.
struct KeychainItemAddress {
    std::string service;
    std::string account;
};

struct KeychainReadResult {
    KeychainStatus status;
    // The item's data; absent when the status is not success or the answer carried no data.
    std::optional<SecretBytes> data;
};

// The four operations on generic-password items that the secret stores use.
class Keychain {
public:
    static constexpr KeychainStatus success = 0;
    static constexpr KeychainStatus itemNotFound = -25300;
    static constexpr KeychainStatus duplicateItem = -25299;
    // No secret store reachable (no Secret Service on the session bus).
    static constexpr KeychainStatus notAvailable = -25291;
    // The collection is locked and unlocking it would need the user.
    static constexpr KeychainStatus interactionNotAllowed = -25308;
    // There is no default collection to add items to.
    static constexpr KeychainStatus noDefaultKeychain = -25307;
    // Any other failure of the secret store.
    static constexpr KeychainStatus internalComponent = -2070;

    virtual ~Keychain() = default;

    // Adds an item; duplicateItem when one with the same address exists.
    virtual KeychainStatus addItem(const KeychainItemAddress& address,
                                   std::span<const std::uint8_t> data) = 0;
    // Returns the data of the item at the address; itemNotFound when there is none.
    virtual KeychainReadResult copyMatching(const KeychainItemAddress& address) = 0;
    // Replaces the data of the item at the address; itemNotFound when there is none.
    virtual KeychainStatus updateItem(const KeychainItemAddress& address,
                                      std::span<const std::uint8_t> data) = 0;
    // Deletes the item at the address; itemNotFound when there is none.
    virtual KeychainStatus deleteItem(const KeychainItemAddress& address) = 0;

    // A short developer-facing description of a status code.
    static std::string describe(KeychainStatus status);
};

} // namespace Platform
