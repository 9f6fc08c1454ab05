/*
 * Builds an ordered list of places to look for the tunnel tool and returns the first one that is
 * an executable file.
 */
#include "MacHostCore/Transport/CloudflaredLocator.hpp"

#include "Platform/ChildProcess.hpp"

#include <system_error>

namespace MacHostCore {

std::vector<std::string> CloudflaredLocator::defaultCandidates() {
    std::vector<std::string> candidates;
    // The application ships its helper tools and resources next to its executable.
    std::error_code error;
    // /proc/self/exe names the running program; if reading it fails, the bundled candidate is left
    // out and the list starts with the install paths.
    const auto ownExecutable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && ownExecutable.has_parent_path()) {
        candidates.push_back((ownExecutable.parent_path() / "cloudflared").string());
    }
    candidates.insert(candidates.end(), {"/opt/homebrew/bin/cloudflared",
                                         "/usr/local/bin/cloudflared", "/usr/bin/cloudflared"});
    return candidates;
}

std::optional<std::filesystem::path> CloudflaredLocator::locate() const {
    // Candidates are tried in list order, so an earlier executable wins even when a later one also
    // exists.
    for (const auto& candidate : candidates_) {
        if (Platform::isExecutableFile(candidate)) {
            return std::filesystem::path(candidate);
        }
    }
    return std::nullopt;
}

} // namespace MacHostCore
