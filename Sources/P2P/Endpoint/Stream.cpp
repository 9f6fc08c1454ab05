#include "P2P/Endpoint/Stream.hpp"

#include "P2P/Endpoint/LoopCall.hpp"
#include "P2P/Endpoint/StreamLease.hpp"
#include "P2P/Quic/ApplicationCodes.hpp"
#include "P2P/Quic/SendOutbox.hpp"

namespace P2P {

namespace {

// Flushes what the outbox took when it asks for it, and waits while the stream's backlog is
// over its high-water mark. The stream's handle owns the lease throughout.
asio::awaitable<void> handOver(const StreamLease& lease, SendOutbox::Handed handed) {
    const auto& connection = lease.connection().connection();
    const auto& stream = lease.stream();
    if (handed.needsFlush) {
        asio::post(lease.connection().loop().get_executor(),
                   [connection, stream] { connection->flushOutbox(stream); });
    }
    if (handed.overHighWater) {
        co_await onLoop(lease.connection().loop(), connection->waitForRoom(stream));
    }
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
    // The stream, not the lease: a handler left with a stream that ended cleanly must not keep
    // the connection open.
    asio::post(lease_->connection().loop().get_executor(),
               [stream = lease_->stream(), onStopped = std::move(onStopped)]() mutable {
                   stream->whenSendingFails(std::move(onStopped));
               });
}

asio::awaitable<std::optional<std::vector<std::uint8_t>>> RecvStream::read(std::size_t maxBytes) {
    if (maxBytes == 0) {
        throw std::invalid_argument("read needs room for at least one byte");
    }
    const auto& connection = lease_->connection();
    co_return co_await onLoop(connection.loop(),
                              connection.connection()->read(lease_->stream(), maxBytes));
}

asio::awaitable<RecvStream::Piece> RecvStream::readPiece(std::size_t maxBytes) {
    if (maxBytes == 0) {
        throw std::invalid_argument("read needs room for at least one byte");
    }
    const auto& connection = lease_->connection();
    co_return co_await onLoop(
        connection.loop(),
        [](std::shared_ptr<QuicConnection> quic, std::shared_ptr<QuicStream> stream,
           std::size_t most) -> asio::awaitable<Piece> {
            auto bytes = co_await quic->read(stream, most);
            if (!bytes) {
                co_return Piece{{}, true};
            }
            const bool last = stream->readableBytes() == 0 && stream->finReceived();
            co_return Piece{std::move(*bytes), last};
        }(connection.connection(), lease_->stream(), maxBytes));
}

asio::awaitable<std::vector<std::uint8_t>> RecvStream::readToEnd(std::size_t limit) {
    const auto& connection = lease_->connection();
    co_return co_await onLoop(connection.loop(),
                              connection.connection()->readToEnd(lease_->stream(), limit));
}

void RecvStream::stopReading() const {
    asio::post(lease_->connection().loop().get_executor(),
               [connection = lease_->connection().connection(), stream = lease_->stream()] {
                   connection->stopReading(stream, ApplicationCodes::readingStopped);
               });
}

} // namespace P2P
