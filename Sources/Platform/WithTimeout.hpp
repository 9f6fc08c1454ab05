#pragma once

#include "Platform/Wakeup.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace Platform {

namespace WithTimeoutDetail {

// An empty value stands for the result of an operation that returns nothing.
template <typename T>
using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// What the operation's task leaves for the caller.
template <typename T>
struct Outcome {
    explicit Outcome(const asio::any_io_executor& executor) : finished(executor) {}
    Wakeup finished;
    bool done = false;
    std::exception_ptr failure;
    std::optional<Value<T>> value;
};

// Ends when the operation has ended, or when the race is decided the other way.
template <typename T>
asio::awaitable<void> untilDone(std::shared_ptr<Outcome<T>> outcome) {
    if (!outcome->done) {
        co_await outcome->finished.wait();
    }
}

template <typename T>
asio::awaitable<std::optional<Value<T>>> asValue(asio::awaitable<T> operation) {
    if constexpr (std::is_void_v<T>) {
        co_await std::move(operation);
        co_return std::monostate{};
    } else {
        co_return co_await std::move(operation);
    }
}

// A limit beyond what the timer's clock counts means no limit, not a deadline in the past.
template <typename Rep, typename Period>
asio::steady_timer::duration timerLimit(std::chrono::duration<Rep, Period> limit) {
    using Limit = asio::steady_timer::duration;
    if (std::chrono::duration<long double>(limit) >=
        std::chrono::duration<long double>(Limit::max())) {
        return Limit::max();
    }
    return std::chrono::duration_cast<Limit>(limit);
}

} // namespace WithTimeoutDetail

// The operation's result or its exception, or `Timeout` thrown once `limit` has passed.
//
// The operation runs as a task of its own on the caller's executor and only its outcome takes
// part in the race: when the limit passes first the caller goes on at once, and the operation
// is neither cancelled nor awaited. It may still run to its end; what it produces then is
// dropped. (Cancelling would reach operations that run on another thread, such as the
// transport's, from this one.)
template <typename Timeout, typename T, typename Rep, typename Period>
asio::awaitable<T> withTimeout(std::chrono::duration<Rep, Period> limit,
                               asio::awaitable<T> operation) {
    using namespace asio::experimental::awaitable_operators;
    using Outcome = WithTimeoutDetail::Outcome<T>;

    auto executor = co_await asio::this_coro::executor;
    auto outcome = std::make_shared<Outcome>(executor);
    asio::co_spawn(executor, WithTimeoutDetail::asValue(std::move(operation)),
                   [outcome](std::exception_ptr failure, auto value) {
                       outcome->done = true;
                       outcome->failure = failure;
                       outcome->value = std::move(value);
                       outcome->finished.notify();
                   });
    asio::steady_timer timer(executor, WithTimeoutDetail::timerLimit(limit));
    // Made outside the co_await: g++ 12 mishandles a shared_ptr argument inside one.
    auto operationEnded = WithTimeoutDetail::untilDone(outcome);
    auto first = co_await (std::move(operationEnded) || timer.async_wait(asio::use_awaitable));
    if (first.index() == 1) {
        throw Timeout();
    }
    if (outcome->failure) {
        std::rethrow_exception(outcome->failure);
    }
    if constexpr (!std::is_void_v<T>) {
        co_return std::move(*outcome->value);
    }
}

} // namespace Platform
