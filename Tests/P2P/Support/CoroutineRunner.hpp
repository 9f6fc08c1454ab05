#pragma once

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

// Runs test coroutines on a thread of the test's own, as an application would call the
// transport from its own executor. A coroutine that does not finish in a minute fails the
// test instead of hanging it.
class CoroutineRunner {
public:
    CoroutineRunner()
        : work_(asio::make_work_guard(context_)), thread_([this] { context_.run(); }) {}
    ~CoroutineRunner() {
        work_.reset();
        context_.stop();
        thread_.join();
    }

    asio::io_context& context() { return context_; }

    template <typename T>
    T run(asio::awaitable<T> work) {
        auto result = asio::co_spawn(context_, std::move(work), asio::use_future);
        if (result.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
            throw std::runtime_error("coroutine did not finish");
        }
        return result.get();
    }

private:
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
};
