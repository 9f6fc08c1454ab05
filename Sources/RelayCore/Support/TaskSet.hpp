#pragma once

#include "Platform/Wakeup.hpp"

#include <asio.hpp>

#include <cstdint>
#include <map>
#include <memory>

namespace RelayCore {

// Coroutines spawned on one event loop that can be cancelled together and awaited until all
// have ended. Use it on that loop only.
class TaskSet {
public:
    explicit TaskSet(asio::any_io_executor executor);

    // Starts the task; its exception, if any, is dropped.
    void spawn(asio::awaitable<void> task);
    // Asks every running task to stop at its next cancellable wait.
    void cancelAll();
    // Waits until no task runs.
    asio::awaitable<void> whenAllFinished();

private:
    struct State {
        explicit State(const asio::any_io_executor& executor) : becameIdle(executor) {}
        std::map<std::uint64_t, asio::cancellation_signal> running;
        std::uint64_t nextId = 0;
        Platform::Wakeup becameIdle;
    };

    asio::any_io_executor executor_;
    std::shared_ptr<State> state_;
};

} // namespace RelayCore
