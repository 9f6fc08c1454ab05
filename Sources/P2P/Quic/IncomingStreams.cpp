/*
 * Hands streams that the connection's thread receives to acceptors on other threads through a
 * mutex-guarded queue. push() and close() collect the waiting callbacks under the mutex and run
 * them only after releasing it, so a callback may call take() or waitForArrival() without
 * deadlocking. Once an error is stored, take() throws it whenever the queue is empty.
 */
#include "P2P/Quic/IncomingStreams.hpp"

#include <utility>

namespace P2P {

void IncomingStreams::push(std::shared_ptr<QuicStream> stream) {
    std::vector<std::function<void()>> acceptors;
    {
        std::lock_guard lock(mutex_);
        streams_.push_back(std::move(stream));
        // Every waiter wakes on each arrival; the acceptors then race in take(), and those that
        // find nothing may wait again.
        acceptors = waiters_.takeAll();
    }
    wake(acceptors);
}

std::vector<std::shared_ptr<QuicStream>> IncomingStreams::clear() {
    std::lock_guard lock(mutex_);
    // Leaves the stored error and the waiters as they are.
    std::vector<std::shared_ptr<QuicStream>> dropped(std::make_move_iterator(streams_.begin()),
                                                     std::make_move_iterator(streams_.end()));
    streams_.clear();
    return dropped;
}

std::vector<std::shared_ptr<QuicStream>> IncomingStreams::close(const TransportError& error) {
    std::vector<std::function<void()>> acceptors;
    std::vector<std::shared_ptr<QuicStream>> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.assign(std::make_move_iterator(streams_.begin()),
                       std::make_move_iterator(streams_.end()));
        streams_.clear();
        // Only the first close's error is kept; later calls still drop streams and wake waiters.
        if (!error_) {
            error_ = error;
        }
        acceptors = waiters_.takeAll();
    }
    wake(acceptors);
    return dropped;
}

std::optional<std::shared_ptr<QuicStream>> IncomingStreams::take() {
    std::lock_guard lock(mutex_);
    if (!streams_.empty()) {
        auto stream = std::move(streams_.front());
        streams_.pop_front();
        return stream;
    }
    if (error_) {
        // Throws a copy of the stored error on every call, not only the first.
        throw *error_;
    }
    return std::nullopt;
}

std::optional<ArrivalWaiters::Id> IncomingStreams::waitForArrival(std::function<void()> onArrival) {
    std::lock_guard lock(mutex_);
    // Checked under the same lock as push() and close(), so no arrival can slip in between this
    // check and the waiter's registration.
    if (!streams_.empty() || error_) {
        return std::nullopt;
    }
    return waiters_.add(std::move(onArrival));
}

void IncomingStreams::stopWaiting(ArrivalWaiters::Id waiter) {
    // Declared before the lock so it is destroyed after the lock is released, and the callback's
    // captures are destroyed outside the mutex.
    std::function<void()> dropped;
    std::lock_guard lock(mutex_);
    dropped = waiters_.remove(waiter);
}

} // namespace P2P
