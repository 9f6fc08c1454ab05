#pragma once

#include "Platform/SocketWriteQueue.hpp"
#include "Platform/Wakeup.hpp"

#include <asio.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace RelayCore {

// One TCP connection of a tunnel end to the relay, living on one event loop: it feeds what it
// reads to its handler and writes buffers in the order they are handed over, each flushed at
// once. Only the loop's thread touches the socket; writeAndFlush() and close() may be called
// from any thread.
class TunnelConnection : public std::enable_shared_from_this<TunnelConnection> {
public:
    // Receives a connection's events, on its event loop.
    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void channelActive(const std::shared_ptr<TunnelConnection>& connection) = 0;
        virtual void channelRead(std::span<const std::uint8_t> bytes) = 0;
        virtual void errorCaught(const std::error_code& error) = 0;
        virtual void channelInactive() = 0;
    };

    // Connects to host:port on `loop` (run it there), tells the handler, and starts reading.
    static asio::awaitable<std::shared_ptr<TunnelConnection>>
    open(asio::io_context& loop, std::string host, int port, std::shared_ptr<Handler> handler);
    // As open(), then writes the frames in turn, waiting for each; throws what fails.
    static asio::awaitable<std::shared_ptr<TunnelConnection>>
    openAndSend(asio::io_context& loop, std::string host, int port,
                std::shared_ptr<Handler> handler, std::vector<std::vector<std::uint8_t>> frames);

    struct ConstructionKey {
    private:
        friend class TunnelConnection;
        ConstructionKey() = default;
    };
    TunnelConnection(ConstructionKey, asio::ip::tcp::socket socket,
                     std::shared_ptr<Handler> handler);

    TunnelConnection(const TunnelConnection&) = delete;
    TunnelConnection& operator=(const TunnelConnection&) = delete;

    // Queues the bytes behind everything queued before; a failed write is not reported.
    void writeAndFlush(std::vector<std::uint8_t> bytes);
    // Queues the bytes and waits until they are written; throws the write's error. Run on the
    // connection's loop.
    asio::awaitable<void> writeAndWait(std::vector<std::uint8_t> bytes);
    // Closes in both directions; queued bytes are dropped. Does not wait.
    void close();
    // Closes and waits until the handler has seen the connection end. Run on the loop.
    asio::awaitable<void> closeAndWait();

    asio::any_io_executor executor() { return socket_.get_executor(); }

private:
    asio::awaitable<void> readLoop();
    void closeOnLoop();

    asio::ip::tcp::socket socket_;
    std::shared_ptr<Handler> handler_;
    Platform::SocketWriteQueue writes_;
    bool closed_ = false;
    bool ended_ = false;
    Platform::Wakeup endedWakeup_; // the read loop has ended
    std::vector<std::uint8_t> readBuffer_;
};

} // namespace RelayCore
