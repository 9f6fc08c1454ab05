/*
 * Holds a stream's arrived bytes under one mutex between the connection's thread, which calls
 * deliver() or fail(), and a reader, which calls take() or waits through waitForArrival().
 * Callbacks collected under the lock run only after it is released, so a woken reader may call
 * back in. Bytes taken add to credit_ until takeCredit() collects them.
 */
#include "P2P/Quic/ReceiveInbox.hpp"

#include <algorithm>
#include <utility>

namespace P2P {

void ReceiveInbox::deliver(std::span<const std::uint8_t> bytes, bool fin) {
    std::vector<std::function<void()>> readers;
    {
        std::lock_guard lock(mutex_);
        if (!bytes.empty()) {
            chunks_.emplace_back(bytes.begin(), bytes.end());
            readable_ += bytes.size();
        }
        finished_ = finished_ || fin;
        // Readers are woken only when take() would now return something; a FIN with no bytes also
        // counts.
        if (isReady()) {
            readers = waiters_.takeAll();
        }
    }
    wake(readers);
}

void ReceiveInbox::fail(const TransportError& error) {
    std::vector<std::function<void()>> readers;
    {
        std::lock_guard lock(mutex_);
        if (!error_) {
            error_ = error;
        }
        readers = waiters_.takeAll();
    }
    wake(readers);
}

// readable_ already excludes what was taken from the front chunk, so only the untaken rest is
// counted; dropped bytes add no credit.
std::size_t ReceiveInbox::discard() {
    std::lock_guard lock(mutex_);
    const auto dropped = readable_;
    chunks_.clear();
    firstChunkTaken_ = 0;
    readable_ = 0;
    return dropped;
}

std::uint64_t ReceiveInbox::takeCredit() {
    std::lock_guard lock(mutex_);
    creditRequested_ = false;
    return std::exchange(credit_, 0);
}

std::optional<ReceiveInbox::Taken> ReceiveInbox::take(std::size_t maxBytes) {
    std::lock_guard lock(mutex_);
    // With nothing buffered, a finished stream reports its end even if a failure was also
    // recorded; only otherwise is the failure thrown.
    if (readable_ == 0) {
        if (finished_) {
            return Taken{{}, true, false};
        }
        if (error_) {
            throw *error_;
        }
        return std::nullopt;
    }
    Taken taken;
    if (chunks_.size() == 1 && firstChunkTaken_ == 0 && readable_ <= maxBytes) {
        taken.bytes = std::move(chunks_.front());
        chunks_.clear();
    } else {
        taken.bytes.reserve(std::min(maxBytes, readable_));
        // Example: chunks of 10 and 20 with 4 already taken and maxBytes 15 copy 6 then 9, leaving
        // firstChunkTaken_ at 9 in the second chunk.
        while (taken.bytes.size() < maxBytes && !chunks_.empty()) {
            const auto& chunk = chunks_.front();
            const auto step =
                std::min(maxBytes - taken.bytes.size(), chunk.size() - firstChunkTaken_);
            const auto begin = chunk.begin() + static_cast<std::ptrdiff_t>(firstChunkTaken_);
            taken.bytes.insert(taken.bytes.end(), begin, begin + static_cast<std::ptrdiff_t>(step));
            firstChunkTaken_ += step;
            if (firstChunkTaken_ == chunk.size()) {
                chunks_.pop_front();
                firstChunkTaken_ = 0;
            }
        }
    }
    readable_ -= taken.bytes.size();
    taken.ended = readable_ == 0 && finished_;
    credit_ += taken.bytes.size();
    // creditDue is true only for the first take after takeCredit(), so the connection is asked
    // once however many takes follow.
    taken.creditDue = !std::exchange(creditRequested_, true);
    return taken;
}

std::optional<ArrivalWaiters::Id> ReceiveInbox::waitForArrival(std::function<void()> onArrival) {
    std::lock_guard lock(mutex_);
    if (isReady()) {
        return std::nullopt;
    }
    return waiters_.add(std::move(onArrival));
}

void ReceiveInbox::stopWaiting(ArrivalWaiters::Id waiter) {
    std::function<void()> dropped;
    // dropped is declared before the lock, so the removed callback is destroyed after the mutex is
    // released.
    std::lock_guard lock(mutex_);
    dropped = waiters_.remove(waiter);
}

} // namespace P2P
