#include "Platform/SocketWriteQueue.hpp"

#include <asio/write.hpp>

#include <utility>

namespace Platform {

SocketWriteQueue::SocketWriteQueue(asio::ip::tcp::socket& socket)
    : socket_(socket), progress_(socket.get_executor()) {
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
    if (failed_ || size == 0) {
        return;
    }
    queuedBytes_ += size;
    acceptedBytes_ += size;
    queued_.push_back(std::move(chunk));
}

void SocketWriteQueue::flush() {
    flushRequested_ = true;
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
        if (whenIdle_ && idle()) {
            std::exchange(whenIdle_, nullptr)();
        }
        return;
    }
    flushRequested_ = false;
    writing_.swap(queued_);
    writingBytes_ = std::exchange(queuedBytes_, 0);
    buffers_.clear();
    for (const auto& chunk : writing_) {
        buffers_.push_back(std::visit(
            [](const auto& bytes) { return asio::const_buffer(asio::buffer(bytes)); }, chunk));
    }
    asio::async_write(socket_, buffers_,
                      [this, keepAlive = owner_.lock()](const std::error_code& error, std::size_t) {
                          onWritten(error);
                      });
}

void SocketWriteQueue::onWritten(const std::error_code& error) {
    writing_.clear();
    if (error) {
        error_ = error;
        fail();
    } else {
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
    const std::uint64_t target = acceptedBytes_;
    // Once dropping, only the write under way may still carry some of them out.
    while (sentBytes_ < target && !(failed_ && writing_.empty())) {
        co_await progress();
    }
    co_return sentBytes_ >= target;
}

} // namespace Platform
