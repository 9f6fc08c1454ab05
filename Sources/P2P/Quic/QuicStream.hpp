#pragma once

#include "P2P/Internal.hpp"
#include "P2P/Quic/ReceiveInbox.hpp"
#include "P2P/Quic/SendOutbox.hpp"
#include "P2P/TransportError.hpp"
#include "Platform/Wakeup.hpp"

#include <ngtcp2/ngtcp2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace P2P {

// The buffers of one QUIC stream. ngtcp2 does not copy stream data, so sent bytes stay
// here until the peer acknowledges them. Lives on its connection's thread, except for its
// outbox and its inbox, which writers and readers on any thread may use.
class QuicStream {
public:
    QuicStream(std::int64_t id, const asio::any_io_executor& executor)
        : id_(id), changed_(executor) {}

    std::int64_t id() const noexcept { return id_; }
    Platform::Wakeup& changed() noexcept { return changed_; }
    SendOutbox& outbox() noexcept { return outbox_; }
    ReceiveInbox& inbox() noexcept { return inbox_; }

    // Send side.
    void queue(std::vector<std::uint8_t> bytes);
    void queueFinish() { finQueued_ = true; }
    bool finQueued() const noexcept { return finQueued_; }
    bool wantsToSend() const;
    bool hasUnsentBytes() const noexcept { return unsentChunk_ < sendChunks_.size(); }
    // Fills up to `capacity` vectors with unsent bytes; `allUnsent` tells whether they hold
    // everything still unsent (so a queued FIN may go with them).
    std::size_t unsentVectors(ngtcp2_vec* vectors, std::size_t capacity, bool& allUnsent) const;
    void markSent(std::size_t count);
    void markFinSent() { finSent_ = true; }
    bool finSent() const noexcept { return finSent_; }
    void acknowledged(std::uint64_t upTo);
    std::uint64_t unacknowledgedBytes() const noexcept { return unacknowledged_; }
    bool allAcknowledged() const noexcept { return unacknowledged_ == 0; }
    void setFlowBlocked(bool blocked) { flowBlocked_ = blocked; }
    void failSending(const TransportError& error);
    const std::optional<TransportError>& sendError() const noexcept { return sendError_; }

    // Receive side: what arrives goes to the inbox.
    void received(std::span<const std::uint8_t> bytes, bool fin);
    bool finReceived() const noexcept { return finReceived_; }
    void failReceiving(const TransportError& error);
    const std::optional<TransportError>& receiveError() const noexcept { return receiveError_; }

private:
    std::int64_t id_;
    Platform::Wakeup changed_;
    SendOutbox outbox_;
    ReceiveInbox inbox_;

    std::deque<std::vector<std::uint8_t>> sendChunks_;
    std::uint64_t firstChunkOffset_ = 0;
    std::size_t unsentChunk_ = 0;
    std::size_t unsentOffset_ = 0;
    std::uint64_t unacknowledged_ = 0;
    bool finQueued_ = false;
    bool finSent_ = false;
    bool flowBlocked_ = false;
    std::optional<TransportError> sendError_;

    bool finReceived_ = false;
    std::optional<TransportError> receiveError_;
};

} // namespace P2P
