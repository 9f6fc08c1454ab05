/*
 * Keeps one stream's outgoing bytes as a deque of chunks that a cursor (unsentChunk_,
 * unsentOffset_) splits into sent and unsent parts. queue() appends, unsentVectors() and
 * markSent() hand unsent bytes to ngtcp2 and move the cursor, and acknowledged() frees fully sent
 * chunks from the front while tracking the front chunk's stream offset. Arrived bytes go straight
 * to the inbox.
 */
#include "P2P/Quic/QuicStream.hpp"

#include <algorithm>
#include <iterator>

namespace P2P {

// Empty writes are dropped, so every chunk holds at least one byte.
void QuicStream::queue(std::vector<std::uint8_t> bytes) {
    if (bytes.empty()) {
        return;
    }
    unacknowledged_ += bytes.size();
    sendChunks_.push_back(std::move(bytes));
}

bool QuicStream::wantsToSend() const {
    if (sendError_ || flowBlocked_) {
        return false;
    }
    return unsentChunk_ < sendChunks_.size() || (finQueued_ && !finSent_);
}

std::size_t QuicStream::unsentVectors(ngtcp2_vec* vectors, std::size_t capacity,
                                      bool& allUnsent) const {
    std::size_t count = 0;
    std::size_t chunk = unsentChunk_;
    std::size_t offset = unsentOffset_;
    // Example: chunks of 100 and 50 bytes with the cursor 30 bytes into the first give vectors of
    // 70 and 50 bytes; allUnsent is set only if capacity reached both.
    for (; chunk < sendChunks_.size() && count < capacity; ++chunk, offset = 0) {
        auto& bytes = sendChunks_[chunk];
        vectors[count++] = {const_cast<std::uint8_t*>(bytes.data()) + offset,
                            bytes.size() - offset};
    }
    allUnsent = chunk == sendChunks_.size();
    return count;
}

// count must not exceed the unsent bytes: with chunks of 100 and 50 and the cursor at 30,
// markSent(80) finishes the first chunk with 70 and moves 10 into the second.
void QuicStream::markSent(std::size_t count) {
    while (count > 0) {
        auto& bytes = sendChunks_[unsentChunk_];
        auto step = std::min(count, bytes.size() - unsentOffset_);
        unsentOffset_ += step;
        count -= step;
        if (unsentOffset_ == bytes.size()) {
            ++unsentChunk_;
            unsentOffset_ = 0;
        }
    }
}

void QuicStream::acknowledged(std::uint64_t upTo) {
    std::uint64_t released = 0;
    // upTo is a stream offset; only whole chunks before the cursor that end at or below it are
    // freed, so chunks of 100 and 50 from offset 0 with upTo 120 free only the first.
    while (unsentChunk_ > 0 && firstChunkOffset_ + sendChunks_.front().size() <= upTo) {
        firstChunkOffset_ += sendChunks_.front().size();
        released += sendChunks_.front().size();
        sendChunks_.pop_front();
        --unsentChunk_;
    }
    unacknowledged_ -= released;
    // The outbox's backlog drops by the same amount, so its high-water check sees the freed bytes.
    outbox_.acknowledged(released);
    changed_.notify();
}

void QuicStream::failSending(const TransportError& error) {
    if (!sendError_) {
        sendError_ = error;
        outbox_.fail(error);
    }
    changed_.notify();
}

void QuicStream::received(std::span<const std::uint8_t> bytes, bool fin) {
    finReceived_ = finReceived_ || fin;
    inbox_.deliver(bytes, fin);
}

void QuicStream::failReceiving(const TransportError& error) {
    if (!receiveError_) {
        receiveError_ = error;
    }
    inbox_.fail(error);
}

} // namespace P2P
