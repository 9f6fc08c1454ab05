/*
 * Turns a keychain status code into a short text that names the failure and ends with the number
 * itself.
 */
#include "Platform/Keychain.hpp"

namespace Platform {

std::string Keychain::describe(KeychainStatus status) {
    // An immediately invoked lambda, so that every case can simply return its text.
    const auto text = [status]() -> std::string {
        switch (status) {
        case success:
            return "success";
        case itemNotFound:
            return "item not found";
        case duplicateItem:
            return "duplicate item";
        case notAvailable:
            return "no Secret Service available";
        case interactionNotAllowed:
            return "collection locked";
        case noDefaultKeychain:
            return "no default collection";
        case internalComponent:
            return "Secret Service failure";
        // Any code that is not one of the named constants.
        default:
            return "unknown status";
        }
    }();
    // For example, describe(-25300) gives "item not found (-25300)".
    return text + " (" + std::to_string(status) + ")";
}

} // namespace Platform
