#pragma once

#include <chrono>
#include <cstddef>

namespace MacHostCore {

// What one client connection of the proxy may cost, and how many there may be. The defaults are
// those of mature HTTP servers; tests shorten them.
struct ProxyLimits {
    // A request head must arrive in full this long after its first byte (or after the connection
    // opened): a trickled head is not held for good. nginx's client_header_timeout.
    std::chrono::steady_clock::duration headTimeout = std::chrono::seconds(60);
    // A kept-alive connection without a request in progress closes after this long. nginx's
    // keepalive_timeout.
    std::chrono::steady_clock::duration idleTimeout = std::chrono::seconds(75);
    // Every byte of a request head, request line and line ends included.
    std::size_t maxHeadBytes = 256 * 1024;
    // Header lines of one head: each costs memory beyond its bytes. Apache's LimitRequestFields.
    std::size_t maxHeaderLines = 100;
    // Client connections open at once; each can hold a second descriptor upstream. At the cap the
    // connection idle longest makes room for a new one. nginx's worker_connections, per proxy:
    // at about 40 KiB of buffers each, 160 MiB at most.
    std::size_t maxConnections = 4096;
    // Descriptors the cap leaves to the rest of the process (model-server client, peer-to-peer
    // endpoint, the desktop's own).
    std::size_t reservedDescriptors = 128;
    // Answer bytes a client has not taken yet beyond which the proxy stops reading its requests
    // (and a relayed answer waits for it).
    std::size_t clientOutputBound = 1024 * 1024;
    // Request body bytes the model server has not taken yet beyond which the proxy stops reading
    // the client.
    std::size_t upstreamOutputBound = 1024 * 1024;
    // Input read ahead of a request whose answer is still being written (pipelined requests).
    std::size_t heldInputBound = 64 * 1024;
};

} // namespace MacHostCore
