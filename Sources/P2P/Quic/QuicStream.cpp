#include "P2P/Quic/QuicStream.hpp"

#include <algorithm>
#include <iterator>

namespace P2P {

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
    for (; chunk < sendChunks_.size() && count < capacity; ++chunk, offset = 0) {
        auto& bytes = sendChunks_[chunk];
        vectors[count++] = {const_cast<std::uint8_t*>(bytes.data()) + offset,
                            bytes.size() - offset};
    }
    allUnsent = chunk == sendChunks_.size();
    return count;
}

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
    while (unsentChunk_ > 0 && firstChunkOffset_ + sendChunks_.front().size() <= upTo) {
        firstChunkOffset_ += sendChunks_.front().size();
        released += sendChunks_.front().size();
        sendChunks_.pop_front();
        --unsentChunk_;
    }
    unacknowledged_ -= released;
    outbox_.acknowledged(released);
    changed_.notify();
}

void QuicStream::failSending(const TransportError& error) {
    std::vector<std::function<void()>> handlers;
    if (!sendError_) {
        sendError_ = error;
        outbox_.fail(error);
        handlers.swap(sendFailureHandlers_);
    }
    changed_.notify();
    for (const auto& handler : handlers) {
        handler();
    }
}

void QuicStream::whenSendingFails(std::function<void()> handler) {
    if (sendError_) {
        handler();
    } else {
        sendFailureHandlers_.push_back(std::move(handler));
    }
}

void QuicStream::received(std::span<const std::uint8_t> bytes, bool fin) {
    if (!bytes.empty()) {
        receivedChunks_.emplace_back(bytes.begin(), bytes.end());
        readable_ += bytes.size();
    }
    finReceived_ = finReceived_ || fin;
    changed_.notify();
}

std::vector<std::uint8_t> QuicStream::take(std::size_t maxBytes) {
    if (receivedChunks_.size() == 1 && firstChunkConsumed_ == 0 && readable_ <= maxBytes) {
        auto out = std::move(receivedChunks_.front());
        receivedChunks_.clear();
        readable_ = 0;
        return out;
    }
    std::vector<std::uint8_t> out;
    out.reserve(std::min(maxBytes, readable_));
    while (out.size() < maxBytes && !receivedChunks_.empty()) {
        auto& chunk = receivedChunks_.front();
        auto step = std::min(maxBytes - out.size(), chunk.size() - firstChunkConsumed_);
        auto begin = chunk.begin() + static_cast<std::ptrdiff_t>(firstChunkConsumed_);
        out.insert(out.end(), begin, begin + static_cast<std::ptrdiff_t>(step));
        firstChunkConsumed_ += step;
        if (firstChunkConsumed_ == chunk.size()) {
            receivedChunks_.pop_front();
            firstChunkConsumed_ = 0;
        }
    }
    readable_ -= out.size();
    return out;
}

std::vector<std::vector<std::uint8_t>> QuicStream::takeAll() {
    if (firstChunkConsumed_ > 0) {
        auto& first = receivedChunks_.front();
        first.erase(first.begin(),
                    first.begin() + static_cast<std::ptrdiff_t>(firstChunkConsumed_));
        firstChunkConsumed_ = 0;
    }
    std::vector<std::vector<std::uint8_t>> chunks(std::make_move_iterator(receivedChunks_.begin()),
                                                  std::make_move_iterator(receivedChunks_.end()));
    receivedChunks_.clear();
    readable_ = 0;
    return chunks;
}

std::size_t QuicStream::discardReadable() {
    const auto dropped = readable_;
    receivedChunks_.clear();
    firstChunkConsumed_ = 0;
    readable_ = 0;
    return dropped;
}

void QuicStream::failReceiving(const TransportError& error) {
    if (!receiveError_) {
        receiveError_ = error;
    }
    changed_.notify();
}

} // namespace P2P
