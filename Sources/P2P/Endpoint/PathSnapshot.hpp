#pragma once

#include <cstdint>
#include <string>

namespace P2P {

struct PathStats {
    std::uint64_t packetsSent = 0;
    std::uint64_t packetsReceived = 0;
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesReceived = 0;
};

// One way a connection can reach its peer, as it was when the snapshot was taken.
struct PathSnapshot {
    std::string id;
    bool selected = false;
    std::string remoteAddress;
    bool isIp = false;
    bool isRelay = false;
    std::uint64_t rttMs = 0;
    PathStats stats;
};

} // namespace P2P
