/*
 * Collects a stream's writes under one mutex: write() and finish() append, join small writes and
 * report through Handed whether a take must be requested and whether the backlog is over the mark.
 * The connection's thread drains everything with take() and shrinks the backlog with
 * acknowledged(); fail() keeps the first error and runs the handlers from whenFailed().
 */
#include "P2P/Quic/SendOutbox.hpp"

namespace P2P {

namespace {

// Small writes are copied into the chunk before them up to this size; larger ones are moved.
constexpr std::size_t joinLimit = 16 << 10;

} // namespace

void SendOutbox::checkWritable() const {
    if (error_) {
        throw *error_;
    }
    if (finished_) {
        throw TransportError(TransportError::Kind::streamReset,
                             "the stream's send side is already finished");
    }
}

void SendOutbox::setHighWater(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    highWater_ = bytes;
}

std::uint64_t SendOutbox::highWaterMark() const {
    std::lock_guard lock(mutex_);
    return highWater_;
}

SendOutbox::Handed SendOutbox::handed() {
    // needsFlush is true only for the first hand since the last take(), so one request covers
    // every write before it.
    Handed result{!flushRequested_, backlog_ > highWater_};
    flushRequested_ = true;
    return result;
}

void SendOutbox::append(std::vector<std::uint8_t> bytes) {
    backlog_ += bytes.size();
    // Example: a 10000-byte back chunk absorbs a 6000-byte write (16000 ≤ 16384) but not a
    // 7000-byte one, which becomes its own chunk.
    if (!chunks_.empty() && chunks_.back().size() + bytes.size() <= joinLimit) {
        chunks_.back().insert(chunks_.back().end(), bytes.begin(), bytes.end());
    } else {
        chunks_.push_back(std::move(bytes));
    }
}

SendOutbox::Handed SendOutbox::write(std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    checkWritable();
    if (bytes.empty()) {
        // An empty write changes nothing and never asks for a flush.
        return {false, backlog_ > highWater_};
    }
    append(std::move(bytes));
    return handed();
}

SendOutbox::Handed SendOutbox::finish(std::vector<std::uint8_t> lastBytes) {
    std::lock_guard lock(mutex_);
    if (error_) {
        throw *error_;
    }
    // A finish without bytes skips the finished check, so repeating it does not throw; one with
    // bytes throws once the stream is finished.
    if (!lastBytes.empty()) {
        checkWritable();
        append(std::move(lastBytes));
    }
    finished_ = true;
    return handed();
}

SendOutbox::Taken SendOutbox::take() {
    std::lock_guard lock(mutex_);
    flushRequested_ = false;
    // The finish is reported by one take only, however many later takes run.
    Taken taken{std::move(chunks_), finished_ && !finishTaken_};
    chunks_.clear();
    finishTaken_ = finished_;
    return taken;
}

void SendOutbox::acknowledged(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    // Clamped so an acknowledgement larger than the backlog leaves zero instead of wrapping.
    backlog_ -= std::min(bytes, backlog_);
}

void SendOutbox::fail(const TransportError& error) {
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(mutex_);
        if (error_) {
            return;
        }
        error_ = error;
        // Only the first failure takes the handlers, and they run outside the lock.
        handlers.swap(failureHandlers_);
    }
    for (const auto& handler : handlers) {
        handler();
    }
}

bool SendOutbox::whenFailed(std::function<void()>& onFailed) {
    std::lock_guard lock(mutex_);
    if (error_) {
        return false;
    }
    failureHandlers_.push_back(std::move(onFailed));
    return true;
}

} // namespace P2P
