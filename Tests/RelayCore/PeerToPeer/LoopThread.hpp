#pragma once

#include <asio.hpp>

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace RelayCoreTests {

// An event loop on a thread of its own, for objects whose tasks run in the background. run()
// waits for one coroutine; one that takes longer than `limit` fails the caller instead of
// hanging it.
class LoopThread {
public:
    LoopThread() : work_(asio::make_work_guard(context_)), thread_([this] { context_.run(); }) {}
    // Lets the work still under way end first: an operation abandoned at a time limit may
    // still resume on this loop after the test is done with it.
    ~LoopThread() {
        work_.reset();
        thread_.join();
    }
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;

    asio::any_io_executor executor() { return context_.get_executor(); }

    template <typename T>
    T run(asio::awaitable<T> work, std::chrono::seconds limit = std::chrono::seconds(60)) {
        if constexpr (std::is_void_v<T>) {
            waitFor(asio::co_spawn(context_, std::move(work), asio::use_future), limit).get();
        } else {
            // Through an optional, so that T need not be default-constructible.
            auto wrapped = [](asio::awaitable<T> inner) -> asio::awaitable<std::optional<T>> {
                co_return co_await std::move(inner);
            };
            auto result = asio::co_spawn(context_, wrapped(std::move(work)), asio::use_future);
            return std::move(*waitFor(std::move(result), limit).get());
        }
    }

private:
    template <typename Future>
    static Future waitFor(Future future, std::chrono::seconds limit) {
        if (future.wait_for(limit) != std::future_status::ready) {
            throw std::runtime_error("the coroutine did not finish in time");
        }
        return future;
    }

    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
};

} // namespace RelayCoreTests
