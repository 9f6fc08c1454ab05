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

    // Bounds that keep one client from exhausting the relay. Connections that have not proven
    // an endpoint id yet: enough for thousands of endpoints coming back at once after a
    // restart; at the cap a newcomer takes the place of the oldest connection of the source
    // that holds the most, so idle connections never keep new endpoints out.
    std::size_t maxUnauthenticatedConnections = 1024;
    // Per source address (an IPv6 /64): enough for the endpoints behind one address to
    // reconnect together, a small share of the places for a source that keeps renewing idle
    // connections.
    std::size_t maxUnauthenticatedConnectionsPerSource = 16;
    std::size_t maxQueuedBytesPerClient = 4 << 20;
    // A TLS handshake and one round trip for the challenge, on a slow link.
    std::chrono::milliseconds authenticationTimeout{5'000};
    std::chrono::milliseconds idleTimeout{60'000};
};

} // namespace P2P
