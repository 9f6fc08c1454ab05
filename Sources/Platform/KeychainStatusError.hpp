#pragma once

#include "Platform/Keychain.hpp"

#include <stdexcept>

namespace Platform {

// The shape shared by the secret stores' error types: an unexpected keychain status, or an item
// whose data is missing or unusable. Each store derives its own distinct type from it.
class KeychainStatusError : public std::runtime_error {
public:
    enum class Kind { unexpectedStatus, corruptedData };

    Kind kind() const { return kind_; }
    // The keychain status of an unexpectedStatus error; 0 for corruptedData.
    KeychainStatus status() const { return status_; }

    friend bool operator==(const KeychainStatusError& lhs, const KeychainStatusError& rhs) {
        return lhs.kind_ == rhs.kind_ && lhs.status_ == rhs.status_;
    }

protected:
    KeychainStatusError(const std::string& typeName, Kind kind, KeychainStatus status);

private:
    Kind kind_;
    KeychainStatus status_;
};

} // namespace Platform
