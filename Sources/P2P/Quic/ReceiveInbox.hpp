#pragma once

#include "P2P/Internal.hpp"
#include "P2P/Quic/ArrivalWaiters.hpp"
#include "P2P/TransportError.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace P2P {

// Where one stream's arrived bytes wait for their reader, who may be on any thread. The
// connection's thread leaves them here and wakes a waiting reader at once, without a trip
// through its own queue (which may still hold a whole batch of datagrams); the reader takes
// them on its own thread. What readers take is owed to the peer as flow-control credit, which
// the connection's thread gives once asked. Guarded by its own mutex.
class ReceiveInbox {
public:
    // The connection's thread: bytes in order, and the end of the stream with the last.
    void deliver(std::span<const std::uint8_t> bytes, bool fin);
    // Readers get `error` once they have taken what arrived before it; the first one counts.
    void fail(const TransportError& error);
    // Drops what is unread and returns how much that was.
    std::size_t discard();
    // What readers took since the last call, and clears the request for it.
    std::uint64_t takeCredit();

    struct Taken {
        std::vector<std::uint8_t> bytes;
        bool ended = false;     // nothing follows these bytes (or none, at the end)
        bool creditDue = false; // the connection has not been asked to take the credit yet
    };
    // A reader, one at a time: at most maxBytes of what arrived (a lone chunk that fits
    // without a copy); or, once everything is read, the end of the stream, or the failure
    // (thrown). None while nothing is waiting.
    std::optional<Taken> take(std::size_t maxBytes);
    // None when take() has something to give (bytes, the end or the failure); otherwise
    // `onArrival` runs once, on the connection's thread, when it has, and the id tells
    // stopWaiting() which wait to forget.
    std::optional<ArrivalWaiters::Id> waitForArrival(std::function<void()> onArrival);
    void stopWaiting(ArrivalWaiters::Id waiter);

private:
    bool isReady() const { return readable_ > 0 || finished_ || error_; }

    mutable std::mutex mutex_;
    std::deque<std::vector<std::uint8_t>> chunks_;
    std::size_t firstChunkTaken_ = 0;
    std::size_t readable_ = 0;
    bool finished_ = false;
    std::optional<TransportError> error_;
    std::uint64_t credit_ = 0;
    bool creditRequested_ = false;
    ArrivalWaiters waiters_;
};

} // namespace P2P
