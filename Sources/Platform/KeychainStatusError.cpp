/*
 * Builds the shared keychain error: its message names the derived type and the kind, and for an
 * unexpected status it adds the keychain's own description of the code.
 */
#include "Platform/KeychainStatusError.hpp"

namespace Platform {
namespace {

std::string describe(const std::string& typeName, KeychainStatusError::Kind kind,
                     KeychainStatus status) {
    if (kind == KeychainStatusError::Kind::corruptedData) {
        return typeName + ".corruptedData: the keychain item's data is missing or unreadable";
    }
    return typeName + ".unexpectedStatus: " + Keychain::describe(status);
}

} // namespace

// The status is kept only for unexpectedStatus. A corruptedData error always stores 0, whatever
// status it was given, so equality depends on kind and status alone.
KeychainStatusError::KeychainStatusError(const std::string& typeName, Kind kind,
                                         KeychainStatus status)
    : std::runtime_error(describe(typeName, kind, status)), kind_(kind),
      status_(kind == Kind::unexpectedStatus ? status : Keychain::success) {
}

} // namespace Platform
