#pragma once

#include <asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace P2P {

struct DatagramRelayOptions {
    // TCP addresses for endpoint connections; port 0 picks a free port.
    std::vector<asio::ip::tcp::endpoint> listenAddresses;
    // The UDP port for address discovery, on each listen address's IP; 0 picks a free port.
    std::uint16_t quicPort = 7842;
    // When set, endpoints must present it.
    std::optional<std::string> accessToken;
    // Both set: connections are TLS (https relay URLs).
    std::optional<std::filesystem::path> certificateFile;
    std::optional<std::filesystem::path> privateKeyFile;

    // Bounds that keep one client from exhausting the relay.
    std::size_t maxUnauthenticatedConnections = 64;
    // A quarter of the places for unauthenticated connections per source address (an IPv6 /64):
    // enough for the endpoints behind one address to reconnect together, while one source that
    // keeps renewing idle connections leaves most of the places to everyone else.
    std::size_t maxUnauthenticatedConnectionsPerSource = 16;
    std::size_t maxQueuedBytesPerClient = 4 << 20;
    std::chrono::milliseconds authenticationTimeout{10'000};
    std::chrono::milliseconds idleTimeout{60'000};
};

} // namespace P2P
