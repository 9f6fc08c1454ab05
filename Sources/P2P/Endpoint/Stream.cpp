/*
 * SendStream and RecvStream work on the stream's outbox and inbox from the caller's thread. Only
 * flushes, waiting for room, credit returns and stop-reading requests travel to the connection's
 * loop. A write or finish returns Handed flags from the outbox, and handOver acts on them. A read
 * takes bytes through takeOnArrival on the caller's executor and then posts a credit return when
 * the inbox asks for one.
 */
#include "P2P/Endpoint/Stream.hpp"

#include "P2P/Endpoint/ArrivalWait.hpp"
#include "P2P/Endpoint/StreamLease.hpp"
#include "P2P/Quic/ApplicationCodes.hpp"
#include "P2P/Quic/SendOutbox.hpp"
#include "Platform/RunOn.hpp"

#include <algorithm>
#include <limits>

namespace P2P {

namespace {

// Flushes what the outbox took when it asks for it, and waits while the stream's backlog is
// over its high-water mark. The stream's handle owns the lease throughout.
asio::awaitable<void> handOver(const StreamLease& lease, SendOutbox::Handed handed) {
    const auto& connection = lease.connection().connection();
    const auto& stream = lease.stream();
    // The flush is posted and not awaited; the writer waits only when the backlog is over its
    // mark.
    if (handed.needsFlush) {
        asio::post(lease.connection().loop().get_executor(),
                   [connection, stream] { connection->flushOutbox(stream); });
    }
    if (handed.overHighWater) {
        // Waiting for room runs on the connection's loop, and the writer resumes on its own
        // executor afterwards.
        co_await Platform::runOn(lease.connection().loop(), connection->waitForRoom(stream));
    }
}

void stopReadingWith(const StreamLease& lease, std::uint64_t code) {
    asio::post(lease.connection().loop().get_executor(),
               [connection = lease.connection().connection(), stream = lease.stream(), code] {
                   connection->stopReading(stream, code);
               });
}

// What arrived, taken on the reader's own thread; the peer is credited for it from the
// connection's thread.
asio::awaitable<ReceiveInbox::Taken> takeArrived(const StreamLease& lease, std::size_t maxBytes) {
    auto& inbox = lease.stream()->inbox();
    auto taken = co_await takeOnArrival(inbox, [&inbox, maxBytes] { return inbox.take(maxBytes); });
    // Credit is returned only when the inbox reports it due, and always from the connection's
    // thread.
    if (taken.creditDue) {
        asio::post(lease.connection().loop().get_executor(),
                   [connection = lease.connection().connection(), stream = lease.stream()] {
                       connection->returnCredit(stream);
                   });
    }
    co_return taken;
}

} // namespace

asio::awaitable<void> SendStream::writeAll(std::vector<std::uint8_t> bytes) {
    co_await handOver(*lease_, lease_->stream()->outbox().write(std::move(bytes)));
}

asio::awaitable<void> SendStream::writeAll(std::span<const std::uint8_t> bytes) {
    co_await writeAll(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

asio::awaitable<void> SendStream::writeAll(std::string_view text) {
    co_await writeAll(std::vector<std::uint8_t>(text.begin(), text.end()));
}

asio::awaitable<void> SendStream::finish() {
    co_await handOver(*lease_, lease_->stream()->outbox().finish());
}

void SendStream::setBacklogLimit(std::size_t bytes) const {
    lease_->stream()->outbox().setHighWater(bytes);
}

void SendStream::whenStopped(std::function<void()> onStopped) const {
    // Kept by the stream's outbox, not handed to the transport's thread: no trip there now.
    if (!lease_->stream()->outbox().whenFailed(onStopped)) {
        asio::post(lease_->connection().loop().get_executor(), std::move(onStopped));
    }
}

asio::awaitable<std::optional<std::vector<std::uint8_t>>> RecvStream::read(std::size_t maxBytes) {
    auto piece = co_await readPiece(maxBytes);
    // An empty piece is reported as the end of the stream.
    if (piece.bytes.empty()) {
        co_return std::nullopt;
    }
    co_return std::move(piece.bytes);
}

asio::awaitable<RecvStream::Piece> RecvStream::readPiece(std::size_t maxBytes) {
    // A request for zero bytes is rejected before anything is taken from the inbox.
    if (maxBytes == 0) {
        throw std::invalid_argument("read needs room for at least one byte");
    }
    auto taken = co_await takeArrived(*lease_, maxBytes);
    co_return Piece{std::move(taken.bytes), taken.ended};
}

asio::awaitable<std::vector<std::uint8_t>> RecvStream::readToEnd(std::size_t limit) {
    std::vector<std::uint8_t> all;
    for (;;) {
        // Asking for one byte more than the limit leaves room for tells a longer stream.
        const auto room = std::min(limit - all.size(), std::numeric_limits<std::size_t>::max() - 1);
        auto taken = co_await takeArrived(*lease_, room + 1);
        // The first piece is moved in rather than copied.
        if (all.empty()) {
            all = std::move(taken.bytes);
        } else {
            all.insert(all.end(), taken.bytes.begin(), taken.bytes.end());
        }
        if (all.size() > limit) {
            // The peer is told to stop sending before the caller sees the error.
            stopReadingWith(*lease_, ApplicationCodes::readLimitExceeded);
            throw TransportError(TransportError::Kind::readLimitExceeded,
                                 "the stream carries more than " + std::to_string(limit) +
                                     " bytes");
        }
        // The bytes that came with the end are already appended, so nothing arriving with the end
        // is lost.
        if (taken.ended) {
            co_return all;
        }
    }
}

void RecvStream::stopReading() const {
    // Posted to the loop; returns before the peer is told.
    stopReadingWith(*lease_, ApplicationCodes::readingStopped);
}

} // namespace P2P
