#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include <deque>
#include <memory>
#include <optional>

namespace MacHostApp {

// Lets the controller's commands run one at a time. Used from one thread only.
class CommandGate {
public:
    // Held while a command runs; the next waiting command goes on when it is released.
    class Pass {
    public:
        Pass(Pass&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
        Pass& operator=(Pass&&) = delete;
        ~Pass() {
            if (gate_) gate_->release();
        }

    private:
        friend class CommandGate;
        explicit Pass(CommandGate& gate) : gate_(&gate) {}
        CommandGate* gate_;
    };

    // `timerExecutor` runs the timers that wake waiting commands.
    explicit CommandGate(asio::any_io_executor timerExecutor);
    ~CommandGate();

    bool isBusy() const { return busy_; }

    // A pass at once, or none while a command runs.
    std::optional<Pass> tryEnter();
    // A pass once the commands before this one have ended, in the order they asked.
    asio::awaitable<Pass> enter();

private:
    void release();

    asio::any_io_executor timerExecutor_;
    bool busy_ = false;
    std::deque<std::shared_ptr<asio::steady_timer>> waiting_;
};

} // namespace MacHostApp
