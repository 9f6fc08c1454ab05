#pragma once

#include "P2P/Endpoint/PathSnapshot.hpp"
#include "Shared/Chat/LivePathInfo.hpp"

#include <optional>
#include <vector>

namespace RelayCore {

// The path a connection uses now: the first selected snapshot, else the first one; none
// without snapshots.
std::optional<Shared::LivePathInfo> livePathOf(const std::vector<P2P::PathSnapshot>& paths);

} // namespace RelayCore
