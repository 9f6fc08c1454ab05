#include "P2P/Endpoint/Stream.hpp"

#include "P2P/Endpoint/LoopCall.hpp"

namespace P2P {

asio::awaitable<void> SendStream::writeAll(std::vector<std::uint8_t> bytes) {
    co_await onLoop(lease_->loop(), lease_->connection()->writeAll(stream_, std::move(bytes)));
}

asio::awaitable<void> SendStream::writeAll(std::span<const std::uint8_t> bytes) {
    co_await writeAll(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

asio::awaitable<void> SendStream::writeAll(std::string_view text) {
    co_await writeAll(std::vector<std::uint8_t>(text.begin(), text.end()));
}

asio::awaitable<void> SendStream::finish() {
    auto connection = lease_->connection();
    auto stream = stream_;
    co_await onLoop(lease_->loop(),
                    [](std::shared_ptr<QuicConnection> owner,
                       std::shared_ptr<QuicStream> target) -> asio::awaitable<void> {
                        owner->finish(target);
                        co_return;
                    }(connection, stream));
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
