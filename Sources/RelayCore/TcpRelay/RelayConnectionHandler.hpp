#pragma once

#include "Platform/SocketWriteQueue.hpp"
#include "RelayCore/TcpRelay/RelayCoordinator.hpp"
#include "RelayCore/TcpRelay/RelayLimits.hpp"
#include "RelayCore/TcpRelay/TokenFrameReader.hpp"

#include <asio.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

namespace Platform {
class HeapTrimmer;
}

namespace RelayCore {

// One accepted relay connection: reads its token frame, pairs with the connection that
// announced the same token, then copies every byte it receives to that partner unchanged. When
// its client ends its sending, the partner's sending side is shut down after what is queued, and
// the other direction goes on; the connection closes once both directions are done, or with its
// partner once the pair has been idle too long.
// Everything here runs on the event loop that owns the socket.
class RelayConnectionHandler : public std::enable_shared_from_this<RelayConnectionHandler> {
public:
    // `trimmer` is told when the connection closes and the memory it held is free.
    RelayConnectionHandler(asio::ip::tcp::socket socket, RelayCoordinator::Places places,
                           std::shared_ptr<RelayCoordinator> coordinator,
                           RelayForwardObserver onForward, RelayLimits limits,
                           std::weak_ptr<Platform::HeapTrimmer> trimmer);

    RelayConnectionHandler(const RelayConnectionHandler&) = delete;
    RelayConnectionHandler& operator=(const RelayConnectionHandler&) = delete;

    // Starts reading; the connection keeps itself alive until it is closed.
    void start();

private:
    using Buffer = std::vector<std::uint8_t>;

    asio::awaitable<void> readLoop();
    // What has arrived on the socket (at most one chunk), or the error that ended reading.
    asio::awaitable<std::tuple<std::error_code, Buffer>> readAvailable();
    asio::awaitable<void> drainThenClose();
    asio::awaitable<void> whileOtherDirectionOpen();
    asio::awaitable<void> shutdownSendingAfterDrain();

    void channelRead(Buffer bytes);
    void channelInactive();
    void errorCaught(const std::error_code& error);

    void takeToken(TokenFrameReader::TokenFrame frame);
    void registerToken();
    void attachPeer(const std::shared_ptr<RelayConnectionHandler>& partner);
    void forward(Buffer buffer);
    void deliver(Buffer buffer, RelayConnectionHandler& to);
    void keepPending(Buffer buffer);
    void dropPending();

    void enqueueWrite(Buffer buffer);
    // Brings the coordinator's count of the bytes queued in all up to date with this queue.
    void recountQueued();
    // Whether this connection's partner may be read again: its queue is empty, or under both
    // its own bound and the one for all connections.
    bool hasRoomToQueue() const;
    asio::awaitable<void> waitForRoom();
    void armDeadline(std::chrono::milliseconds timeout);
    // Closes the connection, or a pair that has been idle, or waits on for a pair that has not.
    void deadlinePassed();
    void closeAfterDrain();
    // After its client's end of input: true when this connection stays open for the other
    // direction, false when it is to close.
    bool passEndOfInputOn();
    // Shuts this connection's sending side once what is queued is written.
    void endOutputAfterDrain();
    void close();

    asio::ip::tcp::socket socket_;
    RelayCoordinator::Places places_;
    std::shared_ptr<RelayCoordinator> coordinator_;
    RelayForwardObserver onForward_;
    RelayLimits limits_;
    std::weak_ptr<Platform::HeapTrimmer> trimmer_;

    TokenFrameReader tokenFrame_;
    std::optional<std::string> token_;
    std::weak_ptr<RelayConnectionHandler> peer_;
    std::deque<Buffer> pending_;
    std::size_t pendingBytes_ = 0;

    Platform::SocketWriteQueue writes_;
    // The bytes of `writes_` counted among those queued in all.
    std::size_t queuedCounted_ = 0;
    bool paired_ = false;
    bool closing_ = false;
    bool closed_ = false;
    bool inputEnded_ = false;   // the client has ended its sending
    bool outputEnding_ = false; // our sending side is shut down once the queue drains
    bool outputEnded_ = false;

    // When a byte was last relayed to or from this connection.
    std::chrono::steady_clock::time_point lastRelayed_;
    asio::steady_timer deadline_;
};

} // namespace RelayCore
