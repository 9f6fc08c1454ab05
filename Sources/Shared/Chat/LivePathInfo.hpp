#pragma once

#include <cstdint>
#include <string>

namespace Shared {

// The path a peer-to-peer connection uses at this moment.
struct LivePathInfo {
    bool isRelay = false; // through a relay server
    std::string remoteAddr{};
    std::int64_t rttMs = 0;
};

} // namespace Shared
