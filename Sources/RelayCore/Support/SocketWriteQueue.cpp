/*
 * Buffers queued by push are written one at a time by a single writeAll coroutine. It starts when
 * no write is running and ends when the deque is empty. The progress_ timer never expires. Each
 * finished write, clear, and the end of writeAll cancel it, which wakes every coroutine awaiting
 * progress().
 */
#include "RelayCore/Support/SocketWriteQueue.hpp"

#include <asio/experimental/as_tuple.hpp>

#include <utility>

namespace RelayCore {
namespace {

// Results come back as an (error, value) tuple instead of being thrown.
constexpr auto withErrorCode = asio::experimental::as_tuple(asio::use_awaitable);

} // namespace

SocketWriteQueue::SocketWriteQueue(asio::ip::tcp::socket& socket)
    : socket_(socket), progress_(socket.get_executor(), asio::steady_timer::time_point::max()) {
}

std::uint64_t SocketWriteQueue::push(Buffer buffer, std::shared_ptr<void> owner) {
    queuedBytes_ += buffer.size();
    buffers_.push_back(std::move(buffer));
    // The first push returns 1 and the third returns 3. Dropped or failed buffers keep their
    // numbers but never raise writtenCount_.
    const std::uint64_t number = ++pushedCount_;
    if (!writing_) {
        writing_ = true;
        // owner is passed into the coroutine so that what holds the socket outlives the write
        // loop.
        asio::co_spawn(socket_.get_executor(), writeAll(std::move(owner)), asio::detached);
    }
    return number;
}

void SocketWriteQueue::clear() {
    clearBuffers();
    progress_.cancel();
}

asio::awaitable<void> SocketWriteQueue::progress() {
    // The timer never expires: cancelling it wakes every waiter.
    co_await progress_.async_wait(withErrorCode);
}

asio::awaitable<void> SocketWriteQueue::writeAll(std::shared_ptr<void> /*owner: kept alive*/) {
    while (!buffers_.empty()) {
        // The buffer is moved into the coroutine frame before the await, so it stays alive during
        // async_write, and queuedBytes_ no longer counts it.
        const Buffer buffer = std::move(buffers_.front());
        buffers_.pop_front();
        queuedBytes_ -= buffer.size();
        auto [error, written] =
            co_await asio::async_write(socket_, asio::buffer(buffer), withErrorCode);
        if (error) {
            lastError_ = error;
            // After an error the rest of the queue is dropped, so the loop ends after this pass.
            clearBuffers();
        } else {
            ++writtenCount_;
        }
        progress_.cancel();
    }
    writing_ = false;
    progress_.cancel();
}

void SocketWriteQueue::clearBuffers() {
    buffers_.clear();
    queuedBytes_ = 0;
}

} // namespace RelayCore
