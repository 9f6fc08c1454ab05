#pragma once

#include <asio.hpp>
#include <asio/experimental/concurrent_channel.hpp>

#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace Platform {

// An asynchronous sequence of values with one producer and one consumer, which may run on
// different threads and executors. The buffer is unbounded unless the stream is made with a
// capacity; a producer that respects it (send(), or hasRoom() before yield()) then waits for the
// consumer, so a consumer that stops reading holds the producer back instead of piling values
// up. The producer ends the stream normally or with an error, which next() rethrows once the
// buffered values are read. The consumer ends it by destroying the stream, by cancel() or a
// Canceller, or by the cancellation of a pending next(); if the producer has not finished by
// then, its termination handler runs (for a spawned producer: its coroutine is cancelled).
template <typename T>
class AsyncStream {
    struct State;
    struct Feed;
    struct Consumer;

public:
    static constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();

    // The producing side. Copies feed the same stream; safe to use from any thread, by one
    // producer at a time. When the last copy goes away without finish(), the stream ends with
    // an error.
    class Sink {
    public:
        // Appends a value, whether or not the buffer is full; false (the value dropped) once
        // the stream has ended.
        bool yield(T value) const;
        // Appends a value once the buffer has room, waiting on the caller's executor while it
        // is full; false (the value dropped) once the stream has ended.
        asio::awaitable<bool> send(T value) const;
        // Whether the buffer has room for one more value (or the stream has ended, so that a
        // yield() learns it). If not, `onRoom` runs once, on the thread of the consumer, when
        // it has taken the buffer down to half or ended the stream.
        bool hasRoom(const std::function<void()>& onRoom) const;
        // Ends the stream, with the error when one is given. Later calls do nothing.
        void finish(std::exception_ptr error = nullptr) const;
        // True once the stream has ended on either side.
        bool isTerminated() const;

    private:
        friend class AsyncStream;
        explicit Sink(std::shared_ptr<Feed> feed) : feed_(std::move(feed)) {}
        std::shared_ptr<Feed> feed_;
    };

    // Ends a stream from any thread, as cancel() does, without touching the stream object (which
    // its consumer may be using meanwhile). Does nothing once the stream is gone.
    class Canceller {
    public:
        void operator()() const;

    private:
        friend class AsyncStream;
        explicit Canceller(std::weak_ptr<State> state) : state_(std::move(state)) {}
        std::weak_ptr<State> state_;
    };

    // A stream and the sink that feeds it, buffering at most `capacity` values for a producer
    // that respects it. `onTermination` runs once, on the consumer's thread, if the consumer
    // ends the stream before the producer finished it.
    static std::pair<AsyncStream, Sink> make(std::function<void()> onTermination = {},
                                             std::size_t capacity = unbounded);

    // A stream fed by `producer(sink)`, a coroutine returning asio::awaitable<void> that is
    // co_spawned on `executor`. Its return finishes the stream, its exception fails it; the
    // consumer ending the stream cancels it (terminal cancellation through its slot).
    template <typename Executor, typename Producer>
    static AsyncStream spawn(const Executor& executor, Producer producer,
                             std::size_t capacity = unbounded);

    // A stream that has already failed with `error`.
    static AsyncStream failed(std::exception_ptr error);

    // An empty stream that has already ended.
    AsyncStream() = default;
    AsyncStream(AsyncStream&&) noexcept = default;
    AsyncStream& operator=(AsyncStream&& other) noexcept {
        if (this != &other) {
            cancel();
            consumer_ = std::move(other.consumer_);
        }
        return *this;
    }
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;
    ~AsyncStream() { cancel(); }

    // The next value; nothing once the stream has ended normally (or was ended here). Rethrows
    // the producer's error once. One call at a time.
    asio::awaitable<std::optional<T>> next();

    // Ends the stream from the consumer's side; buffered values are dropped.
    void cancel() noexcept;
    // What ends this stream from another thread; a stream that has ended gives one that does
    // nothing.
    Canceller canceller() const;

private:
    explicit AsyncStream(std::shared_ptr<Consumer> consumer) : consumer_(std::move(consumer)) {}

    std::shared_ptr<Consumer> consumer_;
};

template <typename T>
struct AsyncStream<T>::State {
    // A signal that one thread sends and a coroutine on another awaits: a channel of one
    // slot, so a signal sent before the wait is kept for it. (Asio 1.22 cannot buffer the
    // single-argument signature void(error_code).)
    using CrossThreadSignal = asio::experimental::concurrent_channel<void(std::error_code, bool)>;

    std::mutex mutex;
    std::deque<T> buffer;
    std::size_t capacity = unbounded;
    bool finished = false;   // by the producer; buffered values are still read
    bool terminated = false; // by the consumer
    std::exception_ptr error;
    std::function<void()> onTermination;
    // The consumer's signal while it exists; set and signalled under `mutex`.
    CrossThreadSignal* consumerSignal = nullptr;
    // The producer's, while it waits for room; called (outside `mutex`) once the buffer is
    // down to half.
    std::function<void()> onRoom;

    bool hasEnded() const { return finished || terminated; }
    bool isFull() const { return buffer.size() >= capacity; }
    // A producer held back goes on from here, so that it refills the buffer in a batch rather
    // than waking for every value taken.
    bool isHalfEmpty() const { return buffer.size() <= capacity / 2; }

    // Call with `mutex` held. The channel posts its completion, so this never re-enters.
    void wake() {
        if (consumerSignal != nullptr) {
            consumerSignal->try_send(std::error_code{}, true);
        }
    }

    void finish(std::exception_ptr failure) {
        std::function<void()> dropped;
        std::lock_guard lock(mutex);
        if (hasEnded()) {
            return;
        }
        finished = true;
        error = std::move(failure);
        dropped = std::move(onTermination);
        wake();
    }

    void terminate() {
        std::function<void()> handler;
        std::function<void()> producerWaiting;
        std::deque<T> dropped;
        {
            std::lock_guard lock(mutex);
            if (terminated) {
                return;
            }
            terminated = true;
            if (!finished) {
                handler = std::move(onTermination);
            }
            producerWaiting = std::exchange(onRoom, nullptr);
            dropped.swap(buffer);
            wake();
        }
        if (producerWaiting) {
            producerWaiting();
        }
        if (handler) {
            handler();
        }
    }
};

template <typename T>
struct AsyncStream<T>::Feed {
    std::shared_ptr<State> state;
    // send()'s signal, made by its first wait on the producer's executor.
    std::shared_ptr<typename State::CrossThreadSignal> room;

    explicit Feed(std::shared_ptr<State> s) : state(std::move(s)) {}
    Feed(const Feed&) = delete;
    Feed& operator=(const Feed&) = delete;
    ~Feed() {
        state->finish(std::make_exception_ptr(
            std::logic_error("the producer of a stream went away without finishing it")));
    }
};

template <typename T>
struct AsyncStream<T>::Consumer {
    std::shared_ptr<State> state;
    // Made by the first wait, on its executor.
    std::optional<typename State::CrossThreadSignal> signal;

    explicit Consumer(std::shared_ptr<State> s) : state(std::move(s)) {}
    Consumer(const Consumer&) = delete;
    Consumer& operator=(const Consumer&) = delete;
    ~Consumer() {
        state->terminate();
        std::lock_guard lock(state->mutex);
        state->consumerSignal = nullptr;
    }
};

template <typename T>
bool AsyncStream<T>::Sink::yield(T value) const {
    State& state = *feed_->state;
    std::lock_guard lock(state.mutex);
    if (state.hasEnded()) {
        return false;
    }
    state.buffer.push_back(std::move(value));
    state.wake();
    return true;
}

template <typename T>
asio::awaitable<bool> AsyncStream<T>::Sink::send(T value) const {
    Feed& feed = *feed_;
    State& state = *feed.state;
    for (;;) {
        {
            std::lock_guard lock(state.mutex);
            if (state.hasEnded()) {
                co_return false;
            }
            if (!state.isFull()) {
                state.buffer.push_back(std::move(value));
                state.wake();
                co_return true;
            }
        }
        if (!feed.room) {
            feed.room = std::make_shared<typename State::CrossThreadSignal>(
                co_await asio::this_coro::executor, 1);
        }
        // Checked again under the lock that the consumer takes to make room: no wake-up is lost.
        if (!hasRoom([room = feed.room] { room->try_send(std::error_code{}, true); })) {
            co_await feed.room->async_receive(asio::use_awaitable);
        }
    }
}

template <typename T>
bool AsyncStream<T>::Sink::hasRoom(const std::function<void()>& onRoom) const {
    State& state = *feed_->state;
    std::lock_guard lock(state.mutex);
    if (state.hasEnded() || !state.isFull()) {
        return true;
    }
    state.onRoom = onRoom;
    return false;
}

template <typename T>
void AsyncStream<T>::Sink::finish(std::exception_ptr error) const {
    feed_->state->finish(std::move(error));
}

template <typename T>
bool AsyncStream<T>::Sink::isTerminated() const {
    State& state = *feed_->state;
    std::lock_guard lock(state.mutex);
    return state.hasEnded();
}

template <typename T>
void AsyncStream<T>::Canceller::operator()() const {
    if (auto state = state_.lock()) {
        state->terminate();
    }
}

template <typename T>
std::pair<AsyncStream<T>, typename AsyncStream<T>::Sink>
AsyncStream<T>::make(std::function<void()> onTermination, std::size_t capacity) {
    auto state = std::make_shared<State>();
    state->onTermination = std::move(onTermination);
    state->capacity = capacity;
    return {AsyncStream(std::make_shared<Consumer>(state)), Sink(std::make_shared<Feed>(state))};
}

template <typename T>
template <typename Executor, typename Producer>
AsyncStream<T> AsyncStream<T>::spawn(const Executor& executor, Producer producer,
                                     std::size_t capacity) {
    // Signalled on the producer's executor, as cancellation slots require.
    auto signal = std::make_shared<asio::cancellation_signal>();
    auto [stream, sink] = make(
        [executor, signal] {
            asio::post(executor, [signal] { signal->emit(asio::cancellation_type::all); });
        },
        capacity);
    // The outer coroutine owns the producer, so a lambda's captures outlive its coroutine.
    auto run = [](Producer body, Sink feed) -> asio::awaitable<void> {
        co_await body(std::move(feed));
    };
    asio::co_spawn(
        executor, run(std::move(producer), sink),
        asio::bind_cancellation_slot(
            signal->slot(), [sink, signal](std::exception_ptr error) { sink.finish(error); }));
    return std::move(stream);
}

template <typename T>
AsyncStream<T> AsyncStream<T>::failed(std::exception_ptr error) {
    auto [stream, sink] = make();
    sink.finish(std::move(error));
    return std::move(stream);
}

template <typename T>
asio::awaitable<std::optional<T>> AsyncStream<T>::next() {
    const auto consumer = consumer_;
    if (!consumer) {
        co_return std::nullopt;
    }
    State& state = *consumer->state;
    for (;;) {
        std::optional<T> value;
        std::exception_ptr error;
        std::function<void()> producerWaiting;
        bool ended = false;
        {
            std::lock_guard lock(state.mutex);
            if (state.terminated) {
                ended = true;
            } else if (!state.buffer.empty()) {
                value.emplace(std::move(state.buffer.front()));
                state.buffer.pop_front();
                if (state.isHalfEmpty()) {
                    producerWaiting = std::exchange(state.onRoom, nullptr);
                }
            } else if (state.finished) {
                ended = true;
                error = std::exchange(state.error, nullptr);
            }
        }
        if (producerWaiting) {
            producerWaiting();
        }
        if (error) {
            std::rethrow_exception(error);
        }
        if (value || ended) {
            co_return value;
        }
        if (!consumer->signal) {
            consumer->signal.emplace(co_await asio::this_coro::executor, 1);
            std::lock_guard lock(state.mutex);
            state.consumerSignal = &*consumer->signal;
            continue; // a value may have come before the producer could signal
        }
        try {
            co_await consumer->signal->async_receive(asio::use_awaitable);
        } catch (...) {
            // The consumer's wait was cancelled: it has stopped reading.
            state.terminate();
            throw;
        }
    }
}

template <typename T>
typename AsyncStream<T>::Canceller AsyncStream<T>::canceller() const {
    return Canceller(consumer_ ? std::weak_ptr<State>(consumer_->state) : std::weak_ptr<State>());
}

template <typename T>
void AsyncStream<T>::cancel() noexcept {
    if (consumer_) {
        consumer_->state->terminate();
        consumer_.reset();
    }
}

} // namespace Platform
