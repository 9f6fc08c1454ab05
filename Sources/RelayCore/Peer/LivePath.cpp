/*
 * Reduces a connection's path snapshots to the one LivePathInfo reported for it.
 */
#include "RelayCore/Peer/LivePath.hpp"

#include <algorithm>
#include <cstdint>

namespace RelayCore {

std::optional<Shared::LivePathInfo> livePathOf(const std::vector<P2P::PathSnapshot>& paths) {
    if (paths.empty()) {
        return std::nullopt;
    }
    auto chosen = std::find_if(paths.begin(), paths.end(),
                               [](const P2P::PathSnapshot& path) { return path.selected; });
    // When no snapshot is marked selected, the first one is used, so any nonempty list yields a
    // path. rttMs is widened to a signed 64-bit count.
    const auto& path = chosen != paths.end() ? *chosen : paths.front();
    return Shared::LivePathInfo{.isRelay = path.isRelay,
                                .remoteAddr = path.remoteAddress,
                                .rttMs = static_cast<std::int64_t>(path.rttMs)};
}

} // namespace RelayCore
