#pragma once

#include <asio.hpp>

#include <utility>

namespace PlatformTests {

// Runs one coroutine to its end on a private event loop and returns its result or rethrows.
template <typename T>
T runAwaitable(asio::awaitable<T> task) {
    asio::io_context context;
    auto result = asio::co_spawn(context, std::move(task), asio::use_future);
    context.run();
    return result.get();
}

} // namespace PlatformTests
