#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace MacHostCore {

// Finds the cloudflared executable among candidate paths.
class CloudflaredLocator {
public:
    explicit CloudflaredLocator(std::vector<std::string> candidates)
        : candidates_(std::move(candidates)) {}

    // The tool next to our own executable, then the usual install paths, in that order.
    // Computed anew on every call.
    static std::vector<std::string> defaultCandidates();

    const std::vector<std::string>& candidates() const noexcept { return candidates_; }

    // The first candidate that is an executable file; nothing when none is.
    std::optional<std::filesystem::path> locate() const;

private:
    std::vector<std::string> candidates_;
};

} // namespace MacHostCore
