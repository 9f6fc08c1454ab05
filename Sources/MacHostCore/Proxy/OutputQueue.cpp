/*
 * Batches byte strings for one socket. write() appends to queued_, and flush() marks a send as
 * wanted and starts one gathered async_write unless one is already under way. onWritten() wakes
 * waitBelow() waiters by cancelling drained_, then sends the next batch if another flush came in
 * meanwhile. Once nothing is left, the pending whenIdle callback runs.
 */
#include "MacHostCore/Proxy/OutputQueue.hpp"

#include <asio/experimental/as_tuple.hpp>

#include <utility>

namespace MacHostCore {

OutputQueue::OutputQueue(asio::ip::tcp::socket& socket)
    : socket_(socket), drained_(socket.get_executor()) {
    // Never expires, so waits on it end only through the cancel() after each write.
    drained_.expires_at(asio::steady_timer::time_point::max());
}

void OutputQueue::write(std::string bytes) {
    if (failed_ || bytes.empty()) {
        return;
    }
    queuedBytes_ += bytes.size();
    queued_.push_back(std::move(bytes));
}

void OutputQueue::flush() {
    flushRequested_ = true;
    if (writing_.empty()) {
        startWrite();
    }
}

void OutputQueue::startWrite() {
    if (failed_ || !flushRequested_ || queued_.empty()) {
        if (whenIdle_ && idle()) {
            std::exchange(whenIdle_, nullptr)();
        }
        return;
    }
    flushRequested_ = false;
    // The buffers point into writing_, which stays untouched until the write completes, while new
    // writes go to the emptied queued_.
    writing_.swap(queued_);
    writingBytes_ = std::exchange(queuedBytes_, 0);
    buffers_.clear();
    for (const auto& bytes : writing_) {
        buffers_.push_back(asio::buffer(bytes));
    }
    asio::async_write(socket_, buffers_,
                      [this, keepAlive = owner_.lock()](const asio::error_code& error,
                                                        std::size_t) { onWritten(error); });
}

void OutputQueue::onWritten(const asio::error_code& error) {
    writing_.clear();
    writingBytes_ = 0;
    if (error) {
        failed_ = true;
        queued_.clear();
        queuedBytes_ = 0;
    }
    drained_.cancel();
    startWrite();
}

void OutputQueue::whenIdle(std::function<void()> done) {
    if (idle() || failed_) {
        done();
        return;
    }
    whenIdle_ = std::move(done);
}

asio::awaitable<void> OutputQueue::waitBelow(std::size_t limit) {
    while (!failed_ && pendingBytes() >= limit) {
        co_await drained_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    }
}

} // namespace MacHostCore
