#include "MacHostApp/Controller/CommandGate.hpp"

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

namespace MacHostApp {

CommandGate::CommandGate(asio::any_io_executor timerExecutor)
    : timerExecutor_(std::move(timerExecutor)) {}

CommandGate::~CommandGate() = default;

std::optional<CommandGate::Pass> CommandGate::tryEnter() {
    if (busy_) return std::nullopt;
    busy_ = true;
    return Pass(*this);
}

asio::awaitable<CommandGate::Pass> CommandGate::enter() {
    if (!busy_) {
        busy_ = true;
        co_return Pass(*this);
    }
    // A timer that never expires by itself: release() cancels it to hand the pass over.
    auto wake = std::make_shared<asio::steady_timer>(timerExecutor_,
                                                     asio::steady_timer::time_point::max());
    waiting_.push_back(wake);
    asio::error_code cancelled;
    co_await wake->async_wait(asio::redirect_error(asio::use_awaitable, cancelled));
    co_return Pass(*this);
}

void CommandGate::release() {
    if (waiting_.empty()) {
        busy_ = false;
        return;
    }
    // The gate stays busy: the pass goes straight to the first waiting command.
    const auto next = std::move(waiting_.front());
    waiting_.pop_front();
    next->cancel();
}

} // namespace MacHostApp
