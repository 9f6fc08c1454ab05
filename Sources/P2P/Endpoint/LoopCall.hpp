#pragma once

#include "P2P/Internal.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <future>
#include <type_traits>

namespace P2P {

// Runs a coroutine of the transport on its loop's thread and resumes the caller on its own
// executor with the result or the exception.
template <typename T>
asio::awaitable<T> onLoop(asio::io_context& loop, asio::awaitable<T> work) {
    co_return co_await asio::co_spawn(loop.get_executor(), std::move(work), asio::use_awaitable);
}

inline asio::awaitable<void> onLoop(asio::io_context& loop, asio::awaitable<void> work) {
    co_await asio::co_spawn(loop.get_executor(), std::move(work), asio::use_awaitable);
}

// Runs a short function on the loop's thread and waits for its result; never call it from
// the loop's own thread.
template <typename Function>
auto waitOnLoop(asio::io_context& loop, Function function) -> std::invoke_result_t<Function> {
    std::packaged_task<std::invoke_result_t<Function>()> task(std::move(function));
    auto result = task.get_future();
    // Posted inside a lambda: with <asio/packaged_task.hpp> in sight, a packaged_task handed to
    // post would be taken for a completion token that retrieves the future itself.
    asio::post(loop.get_executor(), [task = std::move(task)]() mutable { task(); });
    return result.get();
}

} // namespace P2P
