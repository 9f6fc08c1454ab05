#pragma once

#include <asio.hpp>

#include <thread>
#include <utility>

namespace TestSupport {

// An io_context running on a thread of its own until destroyed.
class EventLoopThread {
public:
    EventLoopThread() : thread_([this] { context_.run(); }) {}
    ~EventLoopThread() {
        work_.reset();
        context_.stop();
        thread_.join();
    }
    EventLoopThread(const EventLoopThread&) = delete;
    EventLoopThread& operator=(const EventLoopThread&) = delete;

    asio::any_io_executor executor() { return context_.get_executor(); }

    // Runs a coroutine on this loop and waits for its result (or rethrows its failure).
    template <typename T>
    T run(asio::awaitable<T> task) {
        return asio::co_spawn(context_, std::move(task), asio::use_future).get();
    }

private:
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_ =
        asio::make_work_guard(context_);
    std::thread thread_;
};

} // namespace TestSupport
