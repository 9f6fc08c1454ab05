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

// Bounds on what relay connections may cost; a connection that exceeds one is closed, except for
// the bounds on queued bytes, which pause reading from the sender until its partner catches up.
struct RelayLimits {
    // Longest token a connection may announce (a session token is a short text).
    std::uint32_t maxTokenBytes = 256;
    // Bytes kept for a partner that has not arrived yet.
    std::size_t maxPendingBytes = 1024 * 1024;
    // Bytes kept for absent partners by all connections together: 64 full connections' worth,
    // so that waiting connections cannot take the memory of the relay's host.
    std::size_t maxPendingBytesInAll = 64 * 1024 * 1024;
    // Connections in all, paired or not: each holds a descriptor (zembly-tcp-relay lowers the
    // cap to what its descriptor limit allows).
    std::size_t maxConnections = 16384;
    // The same from one source address (an IPv6 /64): room for a large office or a carrier's
    // shared address, but one source that pairs its own connections cannot take the relay.
    std::size_t maxConnectionsPerSource = 1000;
    // Connections not yet paired (reading their token or waiting for their partner), in all:
    // each holds a descriptor and a few KiB, and the descriptors beyond them are left to pairs
    // (zembly-tcp-relay lowers the cap to half of the connections). A connection over any of
    // these four caps is closed as soon as it is accepted.
    std::size_t maxUnpairedConnections = 4096;
    // The same from one source address (an IPv6 /64): room for the hosts and clients of a whole
    // household or office behind one address, but a small share of the table, so that one source
    // cannot lock the others out.
    std::size_t maxUnpairedPerSource = 64;
    // Bytes queued for a partner that reads slower than its peer sends.
    std::size_t maxQueuedBytes = 1024 * 1024;
    // Bytes queued for slow partners by all connections together: 32 full queues' worth. Beyond
    // it a sender is read again only once what it sent before has gone out, so that pairs whose
    // reader has stalled cannot take the memory of the relay's host while other pairs flow.
    std::size_t maxQueuedBytesInAll = 32 * 1024 * 1024;
    // Time from accepting a connection until its whole token frame has arrived.
    std::chrono::milliseconds tokenTimeout = std::chrono::seconds(10);
    // Time a connection with a token may wait for its partner.
    std::chrono::milliseconds partnerTimeout = std::chrono::minutes(10);
    // Time a pair may pass without a byte relayed either way. A sealed tunnel is quiet between
    // chats: long enough for a user who reads an answer and comes back to it, short enough that
    // pairs whose ends have gone without a word do not pile up.
    std::chrono::milliseconds idleTimeout = std::chrono::minutes(30);
    // Time a connection whose partner has gone may take to receive what is still queued for it.
    std::chrono::milliseconds drainTimeout = std::chrono::seconds(10);
};

} // namespace RelayCore
