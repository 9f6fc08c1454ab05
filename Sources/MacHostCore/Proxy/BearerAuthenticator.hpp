#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace MacHostCore {

// Tests an "Authorization" header value against one expected key sent as a Bearer token.
class BearerAuthenticator {
public:
    explicit BearerAuthenticator(std::string_view expectedKey);

    // True when `header` is "Bearer <expected key>" (scheme in any case, spaces before it
    // ignored). The key comparison takes the same time wherever the first difference is.
    bool authorize(std::optional<std::string_view> header) const;

private:
    std::vector<unsigned char> expectedKeyBytes_;
};

} // namespace MacHostCore
