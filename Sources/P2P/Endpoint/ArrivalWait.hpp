#pragma once

#include "P2P/Internal.hpp"
#include "P2P/Quic/ArrivalWaiters.hpp"

#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <memory>
#include <system_error>
#include <type_traits>
#include <utility>

namespace P2P {

// Takes what the connection's thread hands over (a stream's bytes, an incoming stream) on the
// caller's own executor: `take()` gives it, or none while there is nothing yet; then the caller
// waits there until the connection's thread signals an arrival, so that it goes on at once
// rather than after the connection's thread has finished its turn and made one more hop.
// `handOver` offers waitForArrival(onArrival) and stopWaiting(id).
template <typename HandOver, typename Take>
auto takeOnArrival(HandOver& handOver, Take take)
    -> asio::awaitable<typename std::invoke_result_t<Take&>::value_type> {
    using Arrival = asio::experimental::concurrent_channel<void(std::error_code, bool)>;
    std::shared_ptr<Arrival> arrival;
    for (;;) {
        if (auto taken = take()) {
            co_return std::move(*taken);
        }
        if (!arrival) {
            arrival = std::make_shared<Arrival>(co_await asio::this_coro::executor, 1);
        }
        const auto waiter =
            handOver.waitForArrival([arrival] { arrival->try_send(std::error_code{}, true); });
        if (waiter) {
            // A wait that ends early (cancelled) leaves no callback behind.
            struct Forget {
                HandOver& handOver;
                ArrivalWaiters::Id id;
                ~Forget() { handOver.stopWaiting(id); }
            } forget{handOver, *waiter};
            co_await arrival->async_receive(asio::use_awaitable);
        }
    }
}

} // namespace P2P
