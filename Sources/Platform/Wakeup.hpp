#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <cstddef>

namespace Platform {

// Wakes every coroutine of one thread that waits on it. Waiters check their condition
// before and after each wait, so a notification without waiters is simply dropped.
class Wakeup {
public:
    explicit Wakeup(const asio::any_io_executor& executor)
        : timer_(executor, asio::steady_timer::time_point::max()) {}

    asio::awaitable<void> wait() {
        asio::error_code ignored;
        ++waiters_;
        co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        --waiters_;
    }

    void notify() {
        if (waiters_ > 0) {
            timer_.cancel();
        }
    }

private:
    asio::steady_timer timer_;
    std::size_t waiters_ = 0;
};

} // namespace Platform
