/*
 * Wraps one TCP socket to a relay and drives it on its loop: open resolves, connects, tells the
 * handler and starts a detached read loop that feeds bytes to the handler until an error, end of
 * stream or close. Writes go through a queue drained by one write loop at a time, and the queued
 * and written counters let writeAndWait tell whether its own frame went out. Two timers that never
 * expire act as signals, cancelled to wake waiters when a write finishes or the read loop ends.
 */
#include "RelayCore/Tunnel/TunnelConnection.hpp"

#include <asio/experimental/as_tuple.hpp>

#include <utility>

namespace RelayCore {
namespace {

constexpr auto withErrorCode = asio::experimental::as_tuple(asio::use_awaitable);
// A read takes at most 16 KiB, so a frame may arrive split over several reads.
constexpr std::size_t readChunkSize = 16 * 1024;

// Waits on a timer used as an event: another handler on the loop cancels it.
asio::awaitable<void> waitForSignal(asio::steady_timer& signal) {
    // With expiry at the maximum, only a cancel wakes the wait; as_tuple returns the cancel's
    // error code instead of throwing it.
    signal.expires_at(asio::steady_timer::time_point::max());
    co_await signal.async_wait(withErrorCode);
}

} // namespace

TunnelConnection::TunnelConnection(ConstructionKey, asio::ip::tcp::socket socket,
                                   std::shared_ptr<Handler> handler)
    : socket_(std::move(socket)), handler_(std::move(handler)), flushed_(socket_.get_executor()),
      inactive_(socket_.get_executor()), readBuffer_(readChunkSize) {
}

asio::awaitable<std::shared_ptr<TunnelConnection>>
TunnelConnection::open(asio::io_context& loop, std::string host, int port,
                       std::shared_ptr<Handler> handler) {
    asio::ip::tcp::resolver resolver(loop);
    const auto endpoints =
        co_await resolver.async_resolve(host, std::to_string(port), asio::use_awaitable);
    asio::ip::tcp::socket socket(loop);
    co_await asio::async_connect(socket, endpoints, asio::use_awaitable);
    socket.set_option(asio::ip::tcp::no_delay(true));

    auto connection = std::make_shared<TunnelConnection>(ConstructionKey(), std::move(socket),
                                                         std::move(handler));
    connection->handler_->channelActive(connection);
    asio::co_spawn(
        loop, [connection] { return connection->readLoop(); }, asio::detached);
    co_return connection;
}

asio::awaitable<void> TunnelConnection::readLoop() {
    // Holding a shared pointer keeps the connection alive until the loop ends, even after every
    // other owner lets go.
    auto self = shared_from_this();
    while (!closed_) {
        auto [error, count] =
            co_await socket_.async_read_some(asio::buffer(readBuffer_), withErrorCode);
        if (error) {
            // End of stream and a read cancelled by close are ordinary endings and are not
            // reported.
            if (error != asio::error::eof && error != asio::error::operation_aborted) {
                handler_->errorCaught(error);
            }
            break;
        }
        handler_->channelRead(std::span(readBuffer_).first(count));
    }
    // The socket is closed first, then closeAndWait is woken, and only then does the handler hear
    // of the end.
    closeOnLoop();
    ended_ = true;
    inactive_.cancel();
    handler_->channelInactive();
}

void TunnelConnection::writeAndFlush(std::vector<std::uint8_t> bytes) {
    asio::post(socket_.get_executor(),
               [self = shared_from_this(), bytes = std::move(bytes)]() mutable {
                   self->enqueue(std::move(bytes));
               });
}

asio::awaitable<void> TunnelConnection::writeAndWait(std::vector<std::uint8_t> bytes) {
    auto self = shared_from_this();
    enqueue(std::move(bytes));
    // Frames are counted in queue order: with mine at 3 and writtenCount_ at 1, the wait goes on.
    const std::uint64_t mine = queuedCount_;
    while (writtenCount_ < mine && writing_) {
        co_await waitForSignal(flushed_);
    }
    // The write loop stopped before this frame after a write error or a close, or the frame was
    // queued after close.
    if (writtenCount_ < mine) {
        throw std::system_error(writeError_ ? writeError_ : asio::error::not_connected);
    }
}

void TunnelConnection::enqueue(std::vector<std::uint8_t> bytes) {
    if (closed_) {
        // Counted although it is dropped, so the waiting writeAndWait finds it unwritten and
        // throws.
        ++queuedCount_; // never written
        return;
    }
    outbox_.push_back(std::move(bytes));
    ++queuedCount_;
    if (!writing_) {
        writing_ = true;
        asio::co_spawn(
            socket_.get_executor(), [self = shared_from_this()] { return self->writeLoop(); },
            asio::detached);
    }
}

asio::awaitable<void> TunnelConnection::writeLoop() {
    while (!outbox_.empty() && !closed_) {
        const auto bytes = std::move(outbox_.front());
        outbox_.pop_front();
        auto [error, written] =
            co_await asio::async_write(socket_, asio::buffer(bytes), withErrorCode);
        if (error) {
            // After a failed write every queued frame is dropped, and their waiters throw with
            // this error.
            writeError_ = error;
            outbox_.clear();
        } else {
            ++writtenCount_;
            flushed_.cancel();
        }
    }
    writing_ = false;
    flushed_.cancel();
}

void TunnelConnection::close() {
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->closeOnLoop(); });
}

asio::awaitable<void> TunnelConnection::closeAndWait() {
    auto self = shared_from_this();
    // Runs directly, so the caller must already be on the connection's loop; the tunnel stop
    // methods spawn it there.
    closeOnLoop();
    while (!ended_) {
        co_await waitForSignal(inactive_);
    }
}

void TunnelConnection::closeOnLoop() {
    // Repeat calls return here, as when the read loop ends after a close.
    if (closed_) {
        return;
    }
    closed_ = true;
    std::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    outbox_.clear();
    flushed_.cancel();
}

} // namespace RelayCore
