#pragma once

#include <asio.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <system_error>
#include <vector>

namespace RelayCore {

// Writes byte buffers to one socket in the order they are pushed, each as soon as the one
// before it is written, without the pusher waiting. Use it on the socket's event loop only.
class SocketWriteQueue {
public:
    using Buffer = std::vector<std::uint8_t>;

    explicit SocketWriteQueue(asio::ip::tcp::socket& socket);

    // Queues the buffer and returns its number (the first is 1). `owner` (what holds the
    // socket) is kept alive while buffers are being written.
    std::uint64_t push(Buffer buffer, std::shared_ptr<void> owner);
    // Drops every queued buffer, as when the socket closes.
    void clear();

    bool isWriting() const { return writing_; }
    std::size_t queuedBytes() const { return queuedBytes_; }
    std::uint64_t writtenCount() const { return writtenCount_; }
    // The error that ended the last failed write; later buffers were dropped with it.
    const std::error_code& lastError() const { return lastError_; }

    // Waits until a write ends or the queue is cleared.
    asio::awaitable<void> progress();

private:
    asio::awaitable<void> writeAll(std::shared_ptr<void> owner);
    void clearBuffers();

    asio::ip::tcp::socket& socket_;
    std::deque<Buffer> buffers_;
    std::size_t queuedBytes_ = 0;
    std::uint64_t pushedCount_ = 0;
    std::uint64_t writtenCount_ = 0;
    bool writing_ = false;
    std::error_code lastError_;
    asio::steady_timer progress_;
};

} // namespace RelayCore
