#pragma once

#include "Platform/KeychainStatusError.hpp"

namespace MacHostCore {

// A failure of the API-key store: an unexpected keychain status, or an item whose data is not
// a UTF-8 text.
class KeyStoreError : public Platform::KeychainStatusError {
public:
    explicit KeyStoreError(Kind kind, Platform::KeychainStatus status = 0)
        : KeychainStatusError("KeyStoreError", kind, status) {}
};

} // namespace MacHostCore
