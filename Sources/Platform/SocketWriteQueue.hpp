#pragma once

#include "Platform/Bytes.hpp"
#include "Platform/Wakeup.hpp"

#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace Platform {

// Bytes going out on one socket in the order they are written: write() queues, flush() sends
// everything queued in one gathered write (or right after the write under way), so the writer
// never waits. Used on the socket's own event loop only. A failed write drops everything queued
// after it and everything written later; so does clear(), for a socket that closes.
class SocketWriteQueue {
public:
    // How a write that the socket takes whole is completed.
    enum class Completion {
        // Through the event loop: flush() itself never ends a write, nor fails the queue.
        onTheLoop,
        // Inside flush(), which then also changes what is pending, runs the whenIdle() callback
        // or fails the queue: a turn of the loop less per write.
        atOnce,
    };

    explicit SocketWriteQueue(asio::ip::tcp::socket& socket,
                              Completion completion = Completion::onTheLoop);
    SocketWriteQueue(const SocketWriteQueue&) = delete;
    SocketWriteQueue& operator=(const SocketWriteQueue&) = delete;

    // The object owning the socket and this queue, kept alive while a write is under way; set
    // before the first flush().
    void setOwner(std::weak_ptr<void> owner) { owner_ = std::move(owner); }

    void write(std::string bytes);
    void write(Bytes bytes);
    void flush();
    // Drops what is not being written yet and all that is written later; wakes every waiter.
    void clear();

    // Bytes queued or being written.
    std::size_t pendingBytes() const { return queuedBytes_ + writingBytes_; }
    bool idle() const { return writing_.empty() && queued_.empty(); }
    // Whether bytes were dropped: a write failed or the queue was cleared.
    bool failed() const { return failed_; }
    // The error of the write that failed; empty when none failed.
    const std::error_code& error() const { return error_; }

    // Runs `done` once everything written so far has been sent or the queue failed.
    void whenIdle(std::function<void()> done);
    // Resumes when fewer than `limit` bytes wait (or the queue failed).
    asio::awaitable<void> waitBelow(std::size_t limit);
    // Resumes once every byte written so far has been sent (true) or dropped (false).
    asio::awaitable<bool> waitUntilSent();
    // Resumes when a write ends or the queue is cleared.
    asio::awaitable<void> progress();

private:
    using Chunk = std::variant<std::string, Bytes>;

    void queue(Chunk chunk, std::size_t size);
    void startWrite();
    // Sends what the socket takes now of the buffers; sets `error` when it failed.
    std::size_t sendWithoutWaiting(std::error_code& error);
    // Leaves in the buffers what was not sent.
    void dropSent(std::size_t sent);
    void onWritten(const std::error_code& error);
    void fail();

    asio::ip::tcp::socket& socket_;
    const Completion completion_;
    std::weak_ptr<void> owner_;
    std::vector<Chunk> queued_;
    std::vector<Chunk> writing_;
    std::vector<asio::const_buffer> buffers_;
    std::size_t queuedBytes_ = 0;
    std::size_t writingBytes_ = 0;
    // Totals since the start: what was written to the queue and what the socket took.
    std::uint64_t acceptedBytes_ = 0;
    std::uint64_t sentBytes_ = 0;
    bool flushRequested_ = false;
    bool failed_ = false;
    std::error_code error_;
    std::function<void()> whenIdle_;
    Wakeup progress_;
};

} // namespace Platform
