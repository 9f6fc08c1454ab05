#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Shared {

// Where a model-server API is reached, and the Bearer key to send there.
struct OllamaEndpoint {
    std::string baseURL{};
    std::optional<std::string> apiKey{};

    // The base URL with a path component appended, joined by a single "/".
    std::string url(std::string_view pathComponent) const;

    bool operator==(const OllamaEndpoint&) const = default;
};

} // namespace Shared
