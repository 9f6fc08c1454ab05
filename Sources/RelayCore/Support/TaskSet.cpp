/*
 * Keeps each spawned coroutine's cancellation signal in a map shared through State, keyed by id. A
 * completion handler posts the removal of its entry and notifies becameIdle when the map empties.
 * whenAllFinished waits on that notification.
 */
#include "RelayCore/Support/TaskSet.hpp"

#include <exception>
#include <utility>

namespace RelayCore {

TaskSet::TaskSet(asio::any_io_executor executor)
    : executor_(std::move(executor)), state_(std::make_shared<State>(executor_)) {
}

void TaskSet::spawn(asio::awaitable<void> task) {
    const std::uint64_t id = state_->nextId++;
    // operator[] creates the signal in place. std::map keeps its address stable while other
    // entries are added or erased, which the bound slot needs.
    auto& signal = state_->running[id];
    asio::co_spawn(
        executor_, std::move(task),
        asio::bind_cancellation_slot(
            signal.slot(), [state = state_, id, executor = executor_](std::exception_ptr) {
                // The signal is still in use while this runs: forget it afterwards.
                asio::post(executor, [state, id] {
                    state->running.erase(id);
                    if (state->running.empty()) {
                        state->becameIdle.notify();
                    }
                });
            }));
}

void TaskSet::cancelAll() {
    for (auto& [id, signal] : state_->running) {
        // This only requests cancellation. Entries leave running later, through the posted erase.
        signal.emit(asio::cancellation_type::terminal);
    }
}

asio::awaitable<void> TaskSet::whenAllFinished() {
    // The copy keeps State alive across the suspension.
    const auto state = state_;
    // The check repeats after every wakeup, because tasks spawned after the notify may be running
    // again.
    while (!state->running.empty()) {
        co_await state->becameIdle.wait();
    }
}

} // namespace RelayCore
