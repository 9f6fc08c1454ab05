#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <system_error>

namespace Platform {

// Paces an accept loop through failed accepts. A failure that persists (no file descriptor or
// memory left) would otherwise make the loop spin: after each failure the loop waits on a timer,
// 10 ms at first and twice as long after each further failure, up to 1 s; a successful accept
// starts over at 10 ms.
//
//   for (;;) {
//       auto [error, socket] = co_await acceptor.async_accept(tupled);
//       if (error) {
//           if (!co_await backoff.pauseAfter(error)) co_return; // the acceptor was closed
//           continue;
//       }
//       backoff.reset();
//       ...
//   }
class AcceptBackoff {
public:
    using Duration = std::chrono::steady_clock::duration;

    explicit AcceptBackoff(const asio::any_io_executor& executor,
                           Duration first = std::chrono::milliseconds(10),
                           Duration longest = std::chrono::seconds(1));

    // After a failed accept: false when the acceptor was closed and the loop must end; otherwise
    // waits out the current pause, lengthens the next one and returns true.
    asio::awaitable<bool> pauseAfter(std::error_code acceptError);
    // After a successful accept.
    void reset() { pause_ = first_; }

    // What the next failure waits.
    Duration pause() const { return pause_; }

private:
    asio::steady_timer timer_;
    Duration first_;
    Duration longest_;
    Duration pause_;
};

} // namespace Platform
