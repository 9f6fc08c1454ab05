/*
 * Paces a failing accept loop with one timer whose pause doubles from `first` up to `longest`.
 * pauseAfter ends the loop when the acceptor was closed or the wait was cancelled.
 */
#include "Platform/AcceptBackoff.hpp"

#include <asio/error.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>

namespace Platform {

namespace {

// The acceptor was closed, while the accept waited or before it began.
bool acceptorClosed(std::error_code error) {
    return error == asio::error::operation_aborted || error == asio::error::bad_descriptor;
}

} // namespace

// longest_ is at least first, so the cap never shortens a pause below first.
AcceptBackoff::AcceptBackoff(const asio::any_io_executor& executor, Duration first,
                             Duration longest)
    : timer_(executor), first_(first), longest_(std::max(first, longest)), pause_(first) {
}

asio::awaitable<bool> AcceptBackoff::pauseAfter(std::error_code acceptError) {
    if (acceptorClosed(acceptError)) {
        co_return false;
    }
    timer_.expires_after(pause_);
    // The next pause doubles before this wait: 10, 20, …, 640 ms, then 1280 is capped to 1000.
    pause_ = std::min(pause_ * 2, longest_);
    auto [cancelled] =
        co_await timer_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    // as_tuple returns the wait's error instead of throwing; cancelling the timer ends the loop.
    co_return !cancelled;
}

} // namespace Platform
