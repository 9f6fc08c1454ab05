/*
 * Bytes written go into queued_ until a flush. A flush swaps them into writing_ and points
 * buffers_ at those chunks for one gathered async_write. onWritten() releases the chunks, counts
 * the bytes as sent or fails the queue, wakes progress waiters and starts the next batch. In
 * atOnce mode a non-blocking sendmsg is tried first, and only a remainder goes through
 * async_write. queuedBytes_ and writingBytes_ give what is pending, while acceptedBytes_ and
 * sentBytes_ are running totals compared by waitUntilSent().
 */
#include "Platform/SocketWriteQueue.hpp"

#include <asio/write.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

namespace Platform {

SocketWriteQueue::SocketWriteQueue(asio::ip::tcp::socket& socket, Completion completion)
    : socket_(socket), completion_(completion), progress_(socket.get_executor()) {
}

void SocketWriteQueue::write(std::string bytes) {
    const auto size = bytes.size();
    queue(std::move(bytes), size);
}

void SocketWriteQueue::write(Bytes bytes) {
    const auto size = bytes.size();
    queue(std::move(bytes), size);
}

void SocketWriteQueue::queue(Chunk chunk, std::size_t size) {
    // Bytes dropped after a failure, and empty writes, are not added to acceptedBytes_, so
    // waitUntilSent() never waits for them.
    if (failed_ || size == 0) {
        return;
    }
    queuedBytes_ += size;
    acceptedBytes_ += size;
    queued_.push_back(std::move(chunk));
}

void SocketWriteQueue::flush() {
    flushRequested_ = true;
    // With a write under way, the flag alone is enough: onWritten() calls startWrite(), which then
    // sends what was queued meanwhile.
    if (writing_.empty()) {
        startWrite();
    }
}

void SocketWriteQueue::clear() {
    fail();
    if (writing_.empty()) {
        startWrite(); // nothing more to write: tells whoever waits for idle
    }
}

void SocketWriteQueue::fail() {
    failed_ = true;
    queued_.clear();
    queuedBytes_ = 0;
    progress_.notify();
}

void SocketWriteQueue::startWrite() {
    if (failed_ || !flushRequested_ || queued_.empty()) {
        // The callback runs only when nothing is queued or being written, and it is cleared before
        // it runs, so it runs once.
        if (whenIdle_ && idle()) {
            std::exchange(whenIdle_, nullptr)();
        }
        return;
    }
    flushRequested_ = false;
    // writing_ is empty here, so the swap also leaves queued_ empty. buffers_ points into the
    // chunks in writing_, which must stay untouched until onWritten() clears them.
    writing_.swap(queued_);
    writingBytes_ = std::exchange(queuedBytes_, 0);
    buffers_.clear();
    for (const auto& chunk : writing_) {
        buffers_.push_back(std::visit(
            [](const auto& bytes) { return asio::const_buffer(asio::buffer(bytes)); }, chunk));
    }
    if (completion_ == Completion::atOnce) {
        std::error_code sendError;
        const std::size_t sent = sendWithoutWaiting(sendError);
        // A send error or a complete send ends the write here, without a turn of the loop.
        if (sendError || sent == writingBytes_) {
            onWritten(sendError);
            return;
        }
        dropSent(sent); // the rest goes out as the socket takes it
    }
    asio::async_write(socket_, buffers_,
                      [this, keepAlive = owner_.lock()](const std::error_code& error, std::size_t) {
                          onWritten(error);
                      });
}

std::size_t SocketWriteQueue::sendWithoutWaiting(std::error_code& error) {
    std::array<iovec, 64> parts;
    // At most 64 buffers go to sendmsg. Because sent never exceeds their total, dropSent() always
    // stops on a buffer that exists, and async_write sends the rest.
    const std::size_t count = std::min(buffers_.size(), parts.size());
    for (std::size_t index = 0; index < count; ++index) {
        parts[index] = {const_cast<void*>(buffers_[index].data()), buffers_[index].size()};
    }
    msghdr message{};
    message.msg_iov = parts.data();
    message.msg_iovlen = count;
    for (;;) {
        const ssize_t sent =
            ::sendmsg(socket_.native_handle(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0) {
            return static_cast<std::size_t>(sent);
        }
        // An interrupted call is retried. When the socket would block, 0 is returned with no
        // error, and async_write then sends everything.
        if (errno != EINTR) {
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                error.assign(errno, std::system_category());
            }
            return 0;
        }
    }
}

void SocketWriteQueue::dropSent(std::size_t sent) {
    auto first = buffers_.begin();
    // For buffers of 10 and 20 bytes and 15 sent, the first buffer is skipped, leaving 5. The
    // second is advanced by those 5, and the first is erased, so 15 bytes remain to send.
    while (sent > 0 && sent >= first->size()) {
        sent -= first->size();
        ++first;
    }
    *first += sent;
    buffers_.erase(buffers_.begin(), first);
}

void SocketWriteQueue::onWritten(const std::error_code& error) {
    writing_.clear();
    if (error) {
        error_ = error;
        fail();
    } else {
        // Bytes count as sent only when the whole batch was written. A failed batch adds nothing
        // to sentBytes_.
        sentBytes_ += writingBytes_;
    }
    writingBytes_ = 0;
    progress_.notify();
    startWrite();
}

void SocketWriteQueue::whenIdle(std::function<void()> done) {
    if (idle() || failed_) {
        done();
        return;
    }
    whenIdle_ = std::move(done);
}

asio::awaitable<void> SocketWriteQueue::progress() {
    co_await progress_.wait();
}

asio::awaitable<void> SocketWriteQueue::waitBelow(std::size_t limit) {
    while (!failed_ && pendingBytes() >= limit) {
        co_await progress();
    }
}

asio::awaitable<bool> SocketWriteQueue::waitUntilSent() {
    // The target is fixed on entry, so bytes written while waiting are not waited for.
    const std::uint64_t target = acceptedBytes_;
    // Once dropping, only the write under way may still carry some of them out.
    while (sentBytes_ < target && !(failed_ && writing_.empty())) {
        co_await progress();
    }
    co_return sentBytes_ >= target;
}

} // namespace Platform
