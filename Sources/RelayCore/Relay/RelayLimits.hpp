#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace RelayCore {

// Observer of the bytes the relay forwards, called on the relay's event loop before they are
// written to the partner.
using RelayForwardObserver = std::function<void(std::span<const std::uint8_t>)>;

// Bounds on what one relay connection may cost; a connection that exceeds one is closed, except
// for `maxQueuedBytes`, which pauses reading from the sender until its partner catches up.
struct RelayLimits {
    // Longest token a connection may announce (a session token is a short text).
    std::uint32_t maxTokenBytes = 256;
    // Bytes kept for a partner that has not arrived yet.
    std::size_t maxPendingBytes = 1024 * 1024;
    // Bytes queued for a partner that reads slower than its peer sends.
    std::size_t maxQueuedBytes = 1024 * 1024;
    // Time from accepting a connection until its whole token frame has arrived.
    std::chrono::milliseconds tokenTimeout = std::chrono::seconds(10);
    // Time a connection with a token may wait for its partner.
    std::chrono::milliseconds partnerTimeout = std::chrono::minutes(10);
    // Time a connection whose partner has gone may take to receive what is still queued for it.
    std::chrono::milliseconds drainTimeout = std::chrono::seconds(10);
};

} // namespace RelayCore
