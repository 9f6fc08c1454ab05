#pragma once

#include <asio.hpp>

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>

namespace TestSupport {

// What an EventLoopThread does, when destroyed, with work still under way on it.
enum class LeftoverWork {
    drop,  // the loop stops; handlers not yet run are destroyed
    finish // the loop runs until that work ends, as work abandoned at a time limit still
           // resumes on it after the test is done with it
};

// An io_context running on a thread of its own, as an application runs its own loop. run() waits
// for one coroutine; one that takes longer than its limit fails the caller instead of hanging it.
class EventLoopThread {
public:
    explicit EventLoopThread(LeftoverWork leftovers = LeftoverWork::drop)
        : leftovers_(leftovers), thread_([this] { context_.run(); }) {}
    ~EventLoopThread() {
        work_.reset();
        if (leftovers_ == LeftoverWork::drop) {
            context_.stop();
        }
        thread_.join();
    }
    EventLoopThread(const EventLoopThread&) = delete;
    EventLoopThread& operator=(const EventLoopThread&) = delete;

    asio::io_context& context() { return context_; }
    asio::any_io_executor executor() { return context_.get_executor(); }

    // Runs a coroutine on this loop and waits for its result (or rethrows its failure).
    template <typename T>
    T run(asio::awaitable<T> task, std::chrono::seconds limit = std::chrono::seconds(60)) {
        if constexpr (std::is_void_v<T>) {
            waitFor(asio::co_spawn(context_, std::move(task), asio::use_future), limit).get();
        } else {
            // Through an optional, so that T need not be default-constructible.
            auto wrapped = [](asio::awaitable<T> inner) -> asio::awaitable<std::optional<T>> {
                co_return co_await std::move(inner);
            };
            auto result = asio::co_spawn(context_, wrapped(std::move(task)), asio::use_future);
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

    LeftoverWork leftovers_;
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_ =
        asio::make_work_guard(context_);
    std::thread thread_;
};

} // namespace TestSupport
