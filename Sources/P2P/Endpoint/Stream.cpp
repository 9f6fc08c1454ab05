#include "P2P/Endpoint/Stream.hpp"

#include "P2P/Endpoint/ConnectionLease.hpp"
#include "P2P/Endpoint/LoopCall.hpp"
#include "P2P/Quic/SendOutbox.hpp"

namespace P2P {

namespace {

// Flushes what the outbox took when it asks for it, and waits while the stream's backlog is
// over its high-water mark. The stream's handle owns lease and stream throughout.
asio::awaitable<void> handOver(const ConnectionLease& lease,
                               const std::shared_ptr<QuicStream>& stream,
                               SendOutbox::Handed handed) {
    const auto& connection = lease.connection();
    if (handed.needsFlush) {
        asio::post(lease.loop().get_executor(),
                   [connection, stream] { connection->flushOutbox(stream); });
    }
    if (handed.overHighWater) {
        co_await onLoop(lease.loop(), connection->waitForRoom(stream));
    }
}

} // namespace

asio::awaitable<void> SendStream::writeAll(std::vector<std::uint8_t> bytes) {
    co_await handOver(*lease_, stream_, stream_->outbox().write(std::move(bytes)));
}

asio::awaitable<void> SendStream::writeAll(std::span<const std::uint8_t> bytes) {
    co_await writeAll(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

asio::awaitable<void> SendStream::writeAll(std::string_view text) {
    co_await writeAll(std::vector<std::uint8_t>(text.begin(), text.end()));
}

asio::awaitable<void> SendStream::finish() {
    co_await handOver(*lease_, stream_, stream_->outbox().finish());
}

asio::awaitable<std::optional<std::vector<std::uint8_t>>> RecvStream::read(std::size_t maxBytes) {
    if (maxBytes == 0) {
        throw std::invalid_argument("read needs room for at least one byte");
    }
    co_return co_await onLoop(lease_->loop(), lease_->connection()->read(stream_, maxBytes));
}

asio::awaitable<std::vector<std::uint8_t>> RecvStream::readToEnd(std::size_t limit) {
    co_return co_await onLoop(lease_->loop(), lease_->connection()->readToEnd(stream_, limit));
}

} // namespace P2P
