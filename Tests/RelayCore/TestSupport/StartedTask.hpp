#pragma once

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>

#include <exception>
#include <memory>
#include <optional>

namespace RelayCoreTests {

// A coroutine started at once on an event loop, whose outcome is awaited later.
template <typename T>
class StartedTask {
public:
    StartedTask(const asio::any_io_executor& executor, asio::awaitable<T> task)
        : state_(std::make_shared<State>(executor)) {
        asio::co_spawn(executor, std::move(task),
                       [state = state_](std::exception_ptr error, T value) {
                           state->error = error;
                           state->value.emplace(std::move(value));
                           state->finished.cancel();
                       });
    }

    // The task's result; rethrows its exception.
    asio::awaitable<T> result() {
        while (!state_->value) {
            state_->finished.expires_at(asio::steady_timer::time_point::max());
            co_await state_->finished.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        }
        if (state_->error) {
            std::rethrow_exception(state_->error);
        }
        co_return std::move(*state_->value);
    }

private:
    struct State {
        explicit State(const asio::any_io_executor& executor) : finished(executor) {}
        asio::steady_timer finished;
        std::exception_ptr error;
        std::optional<T> value;
    };
    std::shared_ptr<State> state_;
};

// Lets tasks spawned on this one-thread loop take a few steps before the caller goes on.
inline asio::awaitable<void> letOthersRun(int turns = 5) {
    auto executor = co_await asio::this_coro::executor;
    for (int turn = 0; turn < turns; ++turn) {
        co_await asio::post(executor, asio::use_awaitable);
    }
}

} // namespace RelayCoreTests
