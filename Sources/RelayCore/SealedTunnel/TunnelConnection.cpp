#include "RelayCore/SealedTunnel/TunnelConnection.hpp"

#include "RelayCore/Support/CloseSocket.hpp"

#include <asio/experimental/as_tuple.hpp>

#include <utility>

namespace RelayCore {
namespace {

// Awaited operations return an (error, result) pair instead of throwing, so the read loop can tell
// a close from a fault.
constexpr auto withErrorCode = asio::experimental::as_tuple(asio::use_awaitable);
// Each read takes at most 16 KiB (16384 bytes), so a longer frame reaches the handler over several
// channelRead calls.
constexpr std::size_t readChunkSize = 16 * 1024;

} // namespace

TunnelConnection::TunnelConnection(ConstructionKey, asio::ip::tcp::socket socket,
                                   std::shared_ptr<Handler> handler)
    : socket_(std::move(socket)), handler_(std::move(handler)), writes_(socket_),
      endedWakeup_(socket_.get_executor()), readBuffer_(readChunkSize) {
}

asio::awaitable<std::shared_ptr<TunnelConnection>>
TunnelConnection::open(asio::io_context& loop, std::string host, int port,
                       std::shared_ptr<Handler> handler) {
    asio::ip::tcp::resolver resolver(loop);
    const auto endpoints =
        co_await resolver.async_resolve(host, std::to_string(port), asio::use_awaitable);
    asio::ip::tcp::socket socket(loop);
    co_await asio::async_connect(socket, endpoints, asio::use_awaitable);
    // Nagle's algorithm is turned off so that each small frame is sent at once.
    socket.set_option(asio::ip::tcp::no_delay(true));

    auto connection = std::make_shared<TunnelConnection>(ConstructionKey(), std::move(socket),
                                                         std::move(handler));
    // The queue and handler receive the connection only once it exists as a shared_ptr.
    // channelActive runs before the read loop starts, so the handler is set up before any bytes
    // arrive.
    connection->writes_.setOwner(connection);
    connection->handler_->channelActive(connection);
    asio::co_spawn(
        loop, [connection] { return connection->readLoop(); }, asio::detached);
    co_return connection;
}

asio::awaitable<std::shared_ptr<TunnelConnection>>
TunnelConnection::openAndSend(asio::io_context& loop, std::string host, int port,
                              std::shared_ptr<Handler> handler,
                              std::vector<std::vector<std::uint8_t>> frames) {
    // Made outside the co_await: g++ 12 mishandles a shared_ptr argument inside one.
    auto opening = open(loop, std::move(host), port, std::move(handler));
    auto connection = co_await std::move(opening);
    for (auto& frame : frames) {
        co_await connection->writeAndWait(std::move(frame));
    }
    co_return connection;
}

asio::awaitable<void> TunnelConnection::readLoop() {
    // Keeps the connection alive for the whole loop, even if every other owner lets go.
    auto self = shared_from_this();
    while (!closed_) {
        auto [error, count] =
            co_await socket_.async_read_some(asio::buffer(readBuffer_), withErrorCode);
        if (error) {
            // After our own close the read fails too; that is the close, not an error.
            if (!closed_ && error != asio::error::eof && error != asio::error::operation_aborted) {
                handler_->errorCaught(error);
            }
            break;
        }
        handler_->channelRead(std::span(readBuffer_).first(count));
    }
    // Closes even when the peer ended first, then records the end and wakes closeAndWait before
    // telling the handler the connection is inactive.
    closeOnLoop();
    ended_ = true;
    endedWakeup_.notify();
    handler_->channelInactive();
}

void TunnelConnection::writeAndFlush(std::vector<std::uint8_t> bytes) {
    asio::post(socket_.get_executor(),
               [self = shared_from_this(), bytes = std::move(bytes)]() mutable {
                   if (!self->closed_) {
                       self->writes_.write(std::move(bytes));
                       self->writes_.flush();
                   }
               });
}

asio::awaitable<void> TunnelConnection::writeAndWait(std::vector<std::uint8_t> bytes) {
    auto self = shared_from_this();
    // Fails at once rather than queuing bytes that closeOnLoop has already dropped.
    if (closed_) {
        throw std::system_error(asio::error::not_connected);
    }
    writes_.write(std::move(bytes));
    writes_.flush();
    if (!co_await writes_.waitUntilSent()) {
        const auto error = writes_.error();
        throw std::system_error(error ? error : asio::error::not_connected);
    }
}

void TunnelConnection::close() {
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->closeOnLoop(); });
}

asio::awaitable<void> TunnelConnection::closeAndWait() {
    auto self = shared_from_this();
    closeOnLoop();
    // Checks ended_ again after each wakeup. If the read loop has already ended, it does not wait
    // at all.
    while (!ended_) {
        co_await endedWakeup_.wait();
    }
}

void TunnelConnection::closeOnLoop() {
    // Closing twice does nothing, so close(), closeAndWait() and the read loop's own close may
    // overlap.
    if (closed_) {
        return;
    }
    closed_ = true;
    closeInBothDirections(socket_);
    // Bytes queued but not yet sent are dropped together with the socket.
    writes_.clear();
}

} // namespace RelayCore
