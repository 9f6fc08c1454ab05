/*
 * Checks an Authorization header value against one stored key. The key is copied into a byte
 * vector once, at construction. Each call then splits the header into a scheme and a token,
 * matches the scheme against "bearer" in any case, and compares the token bytes with
 * constantTimeEqual.
 */
#include "MacHostCore/Proxy/BearerAuthenticator.hpp"

#include "Platform/AsciiCase.hpp"
#include "Platform/ConstantTimeEqual.hpp"

#include <span>

namespace MacHostCore {

BearerAuthenticator::BearerAuthenticator(std::string_view expectedKey)
    : expectedKeyBytes_(expectedKey.begin(), expectedKey.end()) {
}

bool BearerAuthenticator::authorize(std::optional<std::string_view> header) const {
    if (!header) {
        return false;
    }
    // Split at spaces (not tabs) into the scheme and everything after the space that ends it.
    std::string_view value = *header;
    const auto schemeStart = value.find_first_not_of(' ');
    if (schemeStart == std::string_view::npos) {
        return false;
    }
    value.remove_prefix(schemeStart);
    const auto schemeEnd = value.find(' ');
    // No space after the scheme means there is no token, and neither does a space that is the last
    // character. So "Bearer" and "Bearer " both fail.
    if (schemeEnd == std::string_view::npos || schemeEnd + 1 == value.size()) {
        return false;
    }
    const std::string_view scheme = value.substr(0, schemeEnd);
    // The token is everything after the first space after the scheme. "Bearer  k" compares " k",
    // and "Bearer k " compares "k ", so extra spaces make the match fail.
    const std::string_view token = value.substr(schemeEnd + 1);
    return Platform::equalsIgnoringCase(scheme, "bearer") &&
           Platform::constantTimeEqual(std::as_bytes(std::span(token)),
                                       std::as_bytes(std::span(expectedKeyBytes_)));
}

} // namespace MacHostCore
