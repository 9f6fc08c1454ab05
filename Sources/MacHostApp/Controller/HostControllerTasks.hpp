#pragma once

// How the controller's coroutines move between the main thread, the services' thread and the
// worker; included by the controller's sources only.

#include "MacHostApp/Controller/HostController.hpp"
#include "MacHostApp/Controller/PendingOperations.hpp"
#include "Platform/EventLoopGroup.hpp"

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include <QDebug>

#include <exception>
#include <optional>
#include <type_traits>

namespace MacHostApp {

namespace ControllerTasks {

// A call as a coroutine.
template <typename Function>
asio::awaitable<std::invoke_result_t<Function&>> result(Function function) {
    co_return function();
}

// co_spawn makes its result before the operation gives one, so results travel as optionals;
// the operation is counted in `pending`, when given, until it ends. (These are plain coroutines
// rather than lambdas: g++ 12 mishandles a lambda in a coroutine that captures one of the
// coroutine's parameters.)
template <typename T>
asio::awaitable<std::optional<T>> optionalResult(PendingOperations* pending,
                                                 asio::awaitable<T> operation) {
    std::optional<PendingOperations::Completion> completion;
    if (pending) completion.emplace(*pending);
    co_return co_await std::move(operation);
}

inline asio::awaitable<void> counted(PendingOperations* pending,
                                     asio::awaitable<void> operation) {
    const PendingOperations::Completion completion(*pending);
    co_await std::move(operation);
}

} // namespace ControllerTasks

template <typename T>
asio::awaitable<T> HostController::onServices(asio::awaitable<T> operation) {
    // The completion comes back through this coroutine's executor: the main thread.
    // Counted until it ends, so that the controller's end waits for it.
    servicesPending_.begin();
    if constexpr (std::is_void_v<T>) {
        co_await asio::co_spawn(services_->loop(0),
                                ControllerTasks::counted(&servicesPending_, std::move(operation)),
                                asio::use_awaitable);
    } else {
        auto result = co_await asio::co_spawn(
            services_->loop(0),
            ControllerTasks::optionalResult(&servicesPending_, std::move(operation)),
            asio::use_awaitable);
        co_return std::move(*result);
    }
}

template <typename Function>
auto HostController::callOnServices(Function function) -> asio::awaitable<decltype(function())> {
    static_assert(std::is_trivially_destructible_v<Function>); // see offMainThread
    co_return co_await onServices(ControllerTasks::result(function));
}

template <typename Function>
auto HostController::offMainThread(Function function) -> asio::awaitable<decltype(function())> {
    // g++ 12 may destroy an argument of a coroutine call inside co_await twice: callers pass
    // lambdas that own nothing (they capture `this`, pointers and references).
    static_assert(std::is_trivially_destructible_v<Function>);
    if constexpr (std::is_void_v<decltype(function())>) {
        co_await asio::co_spawn(worker_, ControllerTasks::result(function), asio::use_awaitable);
    } else {
        auto result = co_await asio::co_spawn(
            worker_, ControllerTasks::optionalResult(nullptr, ControllerTasks::result(function)),
            asio::use_awaitable);
        co_return std::move(*result);
    }
}

inline void HostController::spawn(asio::awaitable<void> command) {
    asio::co_spawn(mainThread_.get_executor(), std::move(command), [](std::exception_ptr failure) {
        if (!failure) return;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            qWarning().noquote() << "zembly: a command failed:" << error.what();
        } catch (...) {
            qWarning().noquote() << "zembly: a command failed";
        }
    });
}

} // namespace MacHostApp
