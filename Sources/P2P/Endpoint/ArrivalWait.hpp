#pragma once

#include "P2P/Internal.hpp"
#include "P2P/Quic/ArrivalWaiters.hpp"

#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>

namespace P2P {

// Where the connection's thread signals a waiting reader. The reader's own channel is reached
// through it only while the reader waits: a signal already on its way when the reader (or its
// whole loop) goes away finds nothing to touch, and the reader's going away waits for a signal
// in the middle of being sent.
template <typename Channel>
class ArrivalSignal {
public:
    explicit ArrivalSignal(Channel& channel) : channel_(&channel) {}

    void send() {
        std::lock_guard lock(mutex_);
        if (channel_ != nullptr) {
            channel_->try_send(std::error_code{}, true);
        }
    }
    void forget() {
        std::lock_guard lock(mutex_);
        channel_ = nullptr;
    }

private:
    std::mutex mutex_;
    Channel* channel_;
};

// Takes what the connection's thread hands over (a stream's bytes, an incoming stream) on the
// caller's own executor: `take()` gives it, or none while there is nothing yet; then the caller
// waits there until the connection's thread signals an arrival, so that it goes on at once
// rather than after the connection's thread has finished its turn and made one more hop.
// `handOver` offers waitForArrival(onArrival) and stopWaiting(id).
template <typename HandOver, typename Take>
auto takeOnArrival(HandOver& handOver, Take take)
    -> asio::awaitable<typename std::invoke_result_t<Take&>::value_type> {
    using Arrival = asio::experimental::concurrent_channel<void(std::error_code, bool)>;
    // Both live in the reader's frame, so the channel goes before its loop does.
    std::optional<Arrival> arrival;
    std::shared_ptr<ArrivalSignal<Arrival>> signal;
    struct ForgetSignal {
        std::shared_ptr<ArrivalSignal<Arrival>>& signal;
        ~ForgetSignal() {
            if (signal) {
                signal->forget();
            }
        }
    } forgetSignal{signal};
    for (;;) {
        if (auto taken = take()) {
            co_return std::move(*taken);
        }
        if (!arrival) {
            arrival.emplace(co_await asio::this_coro::executor, 1);
            signal = std::make_shared<ArrivalSignal<Arrival>>(*arrival);
        }
        const auto waiter = handOver.waitForArrival([signal] { signal->send(); });
        if (waiter) {
            // A wait that ends early (cancelled) leaves no callback behind.
            struct StopWaiting {
                HandOver& handOver;
                ArrivalWaiters::Id id;
                ~StopWaiting() { handOver.stopWaiting(id); }
            } stopWaiting{handOver, *waiter};
            co_await arrival->async_receive(asio::use_awaitable);
        }
    }
}

} // namespace P2P
