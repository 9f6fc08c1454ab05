#pragma once

#include <asio/execution.hpp>
#include <asio/execution_context.hpp>

#include <QEvent>

#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

class QObject;

namespace MacHostApp {

// An Asio execution context whose work runs on a Qt thread's event loop: coroutines spawned
// on its executor resume there after every co_await, whichever thread completed the awaited
// operation. Made on the thread whose event loop is to run the work (the main thread for the
// application's controller). Work may be posted from any thread.
class QtEventLoopContext : public asio::execution_context {
public:
    class executor_type;

    QtEventLoopContext();
    ~QtEventLoopContext();
    QtEventLoopContext(const QtEventLoopContext&) = delete;
    QtEventLoopContext& operator=(const QtEventLoopContext&) = delete;

    executor_type get_executor() noexcept;

    // Destroys the work not yet run (and with it any coroutine waiting to resume here); work
    // posted afterwards is destroyed at once. The destructor does the same.
    void close();

private:
    class WorkEvent : public QEvent {
    public:
        WorkEvent();
        virtual void run() = 0;
    };

    template <typename Function>
    class FunctionEvent final : public WorkEvent {
    public:
        explicit FunctionEvent(Function function) : function_(std::move(function)) {}
        void run() override { function_(); }

    private:
        Function function_;
    };

    class Receiver;

    template <typename Function>
    void post(Function&& function) {
        submit(std::make_unique<FunctionEvent<std::decay_t<Function>>>(
            std::forward<Function>(function)));
    }
    void submit(std::unique_ptr<WorkEvent> work);

    // Guards the receiver pointer against posts from other threads while it is closed.
    std::mutex mutex_;
    std::unique_ptr<Receiver> receiver_;
};

class QtEventLoopContext::executor_type {
public:
    explicit executor_type(QtEventLoopContext& context) noexcept : context_(&context) {}

    QtEventLoopContext& query(asio::execution::context_t) const noexcept { return *context_; }
    static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
        return asio::execution::blocking.never;
    }
    static constexpr asio::execution::relationship_t
    query(asio::execution::relationship_t) noexcept {
        return asio::execution::relationship.fork;
    }
    static constexpr asio::execution::outstanding_work_t
    query(asio::execution::outstanding_work_t) noexcept {
        return asio::execution::outstanding_work.untracked;
    }
    // Work always goes through the event loop, never runs inside the call that submits it.
    executor_type require(asio::execution::blocking_t::never_t) const noexcept { return *this; }

    template <typename Function>
    void execute(Function&& function) const {
        context_->post(std::forward<Function>(function));
    }

    friend bool operator==(const executor_type&, const executor_type&) noexcept = default;

private:
    QtEventLoopContext* context_;
};

inline QtEventLoopContext::executor_type QtEventLoopContext::get_executor() noexcept {
    return executor_type(*this);
}

} // namespace MacHostApp
