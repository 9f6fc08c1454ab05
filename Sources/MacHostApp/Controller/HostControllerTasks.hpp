#pragma once

// How the controller's coroutines move between the main thread, the services' thread and the
// worker; included by the controller's sources only.

#include "MacHostApp/Controller/HostController.hpp"
#include "MacHostApp/Controller/PendingOperations.hpp"
#include "Platform/EventLoopGroup.hpp"
#include "Platform/RunOn.hpp"

#include <QDebug>
#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <type_traits>

namespace MacHostApp {

namespace ControllerTasks {

// Counted in `pending` until it ends, so that the controller's end waits for it. (A plain
// coroutine rather than a lambda: g++ 12 mishandles a lambda in a coroutine that captures one of
// the coroutine's parameters.)
template <typename T>
asio::awaitable<T> counted(PendingOperations& pending, asio::awaitable<T> operation) {
    const PendingOperations::Completion completion(pending);
    co_return co_await std::move(operation);
}

} // namespace ControllerTasks

template <typename T>
asio::awaitable<T> HostController::onServices(asio::awaitable<T> operation) {
    // Counted from here, not from when the services' thread starts it.
    servicesPending_.begin();
    co_return co_await Platform::runOn(
        services_->loop(0), ControllerTasks::counted(servicesPending_, std::move(operation)));
}

template <typename Function>
auto HostController::callOnServices(Function function) -> asio::awaitable<decltype(function())> {
    static_assert(std::is_trivially_destructible_v<Function>); // see Platform::callOn
    co_return co_await onServices(Platform::callAsCoroutine(function));
}

template <typename Function>
auto HostController::offMainThread(Function function) -> asio::awaitable<decltype(function())> {
    co_return co_await Platform::callOn(worker_, function);
}

inline void HostController::spawn(asio::awaitable<void> command) {
    asio::co_spawn(mainThread_.get_executor(), std::move(command), [](std::exception_ptr failure) {
        if (!failure)
            return;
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
