#pragma once

#include <asio.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace MacHostCore {

// Bytes waiting to go out on one socket: write() queues, flush() sends everything queued in one
// gathered write (or right after the write under way). Used on the socket's own event loop only.
// A failed write drops everything after it.
class OutputQueue {
public:
    explicit OutputQueue(asio::ip::tcp::socket& socket);
    // The object owning the socket and this queue, kept alive while a write is under way; set
    // before the first flush().
    void setOwner(std::weak_ptr<void> owner) { owner_ = std::move(owner); }

    void write(std::string bytes);
    void flush();

    std::size_t pendingBytes() const { return queuedBytes_ + writingBytes_; }
    bool failed() const { return failed_; }
    bool idle() const { return writing_.empty() && queued_.empty(); }

    // Runs `done` once everything written so far has been sent or the queue failed.
    void whenIdle(std::function<void()> done);
    // Resumes when fewer than `limit` bytes wait (or the queue failed).
    asio::awaitable<void> waitBelow(std::size_t limit);

private:
    void startWrite();
    void onWritten(const asio::error_code& error);

    asio::ip::tcp::socket& socket_;
    std::weak_ptr<void> owner_;
    std::vector<std::string> queued_;
    std::vector<std::string> writing_;
    std::vector<asio::const_buffer> buffers_;
    std::size_t queuedBytes_ = 0;
    std::size_t writingBytes_ = 0;
    bool flushRequested_ = false;
    bool failed_ = false;
    std::function<void()> whenIdle_;
    asio::steady_timer drained_;
};

} // namespace MacHostCore
