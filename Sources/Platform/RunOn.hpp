#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <future>
#include <optional>
#include <type_traits>
#include <utility>

// The one way work moves between threads: a coroutine (or a call) runs on the executor of the
// thread that owns what it touches, and the caller resumes on its own executor with the result
// or the exception.

namespace Platform {

namespace RunOnDetail {

// co_spawn makes its result before the work gives one, so results travel as optionals: the
// work's type need not be default-constructible.
template <typename T>
asio::awaitable<std::optional<T>> asOptional(asio::awaitable<T> work) {
    co_return co_await std::move(work);
}

} // namespace RunOnDetail

// A call as a coroutine. (A plain coroutine rather than a lambda: g++ 12 mishandles a lambda in
// a coroutine that captures one of the coroutine's parameters.)
template <typename Function>
asio::awaitable<std::invoke_result_t<Function&>> callAsCoroutine(Function function) {
    co_return function();
}

// Runs `work` on `where` (an executor, or an execution context such as an io_context or a
// thread pool) and resumes the caller on its own executor with its result or its exception.
template <typename Where, typename T>
asio::awaitable<T> runOn(Where& where, asio::awaitable<T> work) {
    if constexpr (std::is_void_v<T>) {
        co_await asio::co_spawn(where, std::move(work), asio::use_awaitable);
    } else {
        auto result = co_await asio::co_spawn(where, RunOnDetail::asOptional(std::move(work)),
                                              asio::use_awaitable);
        co_return std::move(*result);
    }
}

// Calls `function` on `where` and resumes the caller on its own executor with what it returned
// or threw.
//
// g++ 12 may destroy an argument of a coroutine call inside co_await twice: pass functions that
// own nothing (capturing `this`, pointers and references).
template <typename Where, typename Function>
auto callOn(Where& where, Function function) -> asio::awaitable<std::invoke_result_t<Function&>> {
    static_assert(std::is_trivially_destructible_v<Function>);
    co_return co_await runOn(where, callAsCoroutine(function));
}

// Calls `function` on the io_context's thread and blocks until it has returned, for callers
// that are not coroutines (a destructor, a stop). Called on that thread, it runs at once.
template <typename Function>
auto waitOn(asio::io_context& loop, Function function) -> std::invoke_result_t<Function&> {
    if (loop.get_executor().running_in_this_thread()) {
        return function();
    }
    std::packaged_task<std::invoke_result_t<Function&>()> task(std::move(function));
    auto result = task.get_future();
    // Posted inside a lambda: with <asio/packaged_task.hpp> in sight, a packaged_task handed to
    // post would be taken for a completion token that retrieves the future itself.
    asio::post(loop, [task = std::move(task)]() mutable { task(); });
    return result.get();
}

} // namespace Platform
