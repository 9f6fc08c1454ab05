#pragma once

#include "P2P/Internal.hpp"
#include "P2P/Quic/ArrivalWaiters.hpp"
#include "P2P/TransportError.hpp"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace P2P {

class QuicStream;

// The streams a peer opened, waiting to be accepted on any thread. The connection's thread
// leaves each one here as it opens and wakes the waiting acceptors at once. Guarded by its own
// mutex.
class IncomingStreams {
public:
    // The connection's thread.
    void push(std::shared_ptr<QuicStream> stream);
    // Drops the streams nobody accepted yet and returns them.
    std::vector<std::shared_ptr<QuicStream>> clear();
    // From now on accepting fails with `error`; returns the streams nobody accepted.
    std::vector<std::shared_ptr<QuicStream>> close(const TransportError& error);

    // The next stream; none while there is none yet. Throws the error once closed.
    std::optional<std::shared_ptr<QuicStream>> take();
    // None when take() has a stream or the failure to give; otherwise `onArrival` runs once, on
    // the connection's thread, when it has, and the id tells stopWaiting() which wait to forget.
    std::optional<ArrivalWaiters::Id> waitForArrival(std::function<void()> onArrival);
    void stopWaiting(ArrivalWaiters::Id waiter);

private:
    std::mutex mutex_;
    std::deque<std::shared_ptr<QuicStream>> streams_;
    std::optional<TransportError> error_;
    ArrivalWaiters waiters_;
};

} // namespace P2P
