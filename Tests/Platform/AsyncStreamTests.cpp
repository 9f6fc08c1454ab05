/*
 * Exercises an asynchronous stream in which a producer, either a spawned coroutine or the test
 * thread holding a Sink, pushes values while a consumer on another event loop awaits next().
 * next() gives each value, then std::nullopt once the stream ends, or the producer's exception.
 * Producer and consumer run on separate EventLoopThreads, and promises let the test thread wait
 * until a coroutine reaches a given point. The tests cover buffering, waking a waiting reader,
 * passing errors on, cancellation from either side or another thread, end callbacks that run once,
 * producers that go away, and bounded buffers that hold the producer back.
 */
#include "Support/EventLoopThread.hpp"
#include "Platform/AsyncStream.hpp"

#include <asio.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Platform::AsyncStream;
using namespace std::chrono_literals;

using EventLoop = TestSupport::EventLoopThread;

// Keeps calling next() until it returns an empty optional, so it completes only when the stream
// ends; any error the producer left behind leaves this coroutine at the co_await.
template <typename T>
asio::awaitable<std::vector<T>> readAll(AsyncStream<T>& stream) {
    std::vector<T> values;
    while (auto value = co_await stream.next()) {
        values.push_back(std::move(*value));
    }
    co_return values;
}

// Waits on a timer that never fires; tells `cancelled` when its wait is cancelled.
asio::awaitable<void> waitForever(std::promise<void>& cancelled) {
    // The expiry is the largest time point, so cancellation is the only thing that can end this
    // wait.
    asio::steady_timer timer(co_await asio::this_coro::executor,
                             asio::steady_timer::time_point::max());
    try {
        co_await timer.async_wait(asio::use_awaitable);
    } catch (const std::system_error&) {
        cancelled.set_value();
        throw;
    }
}

TEST(AsyncStream, DeliversEveryValueInOrderAcrossThreadsThenEnds) {
    EventLoop producerLoop;
    EventLoop consumerLoop;
    std::promise<void> allYielded;
    auto stream = AsyncStream<int>::spawn(
        producerLoop.executor(), [&](AsyncStream<int>::Sink sink) -> asio::awaitable<void> {
            for (int i = 0; i < 10000; ++i) {
                // yield is not awaited, so the producer never suspends and all 10000 values must
                // sit in the buffer together, because the test waits for allYielded before any
                // read starts.
                sink.yield(i);
            }
            allYielded.set_value();
            co_return;
        });
    // The whole sequence is buffered before anyone reads.
    allYielded.get_future().wait();
    // run blocks the test thread until readAll completes on the consumer loop, then hands back its
    // vector.
    const auto values = consumerLoop.run(readAll(stream));
    ASSERT_EQ(values.size(), 10000U);
    for (int i = 0; i < 10000; ++i) {
        ASSERT_EQ(values[static_cast<std::size_t>(i)], i);
    }
}

TEST(AsyncStream, WakesAConsumerThatWaitsBeforeTheValueArrives) {
    EventLoop consumerLoop;
    // make gives a stream and its sink with no producer coroutine, so the test thread plays the
    // producer.
    auto [stream, sink] = AsyncStream<std::string>::make();
    // The read is started before any value exists; the zero wait confirms it is suspended, not
    // finished.
    auto first = asio::co_spawn(consumerLoop.executor(), stream.next(), asio::use_future);
    EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);
    // This yield comes from the test thread and must resume the read that is waiting on the
    // consumer loop.
    sink.yield("late");
    EXPECT_EQ(first.get(), "late");
    sink.finish();
    EXPECT_EQ(consumerLoop.run(stream.next()), std::nullopt);
}

TEST(AsyncStream, RethrowsTheProducersErrorAfterTheBufferedValuesOnce) {
    EventLoop producerLoop;
    EventLoop consumerLoop;
    auto stream = AsyncStream<int>::spawn(producerLoop.executor(),
                                          [](AsyncStream<int>::Sink sink) -> asio::awaitable<void> {
                                              sink.yield(1);
                                              sink.yield(2);
                                              // The co_return makes the lambda a coroutine even
                                              // though the throw always ends it first.
                                              throw std::runtime_error("broken");
                                              co_return;
                                          });
    EXPECT_EQ(consumerLoop.run(stream.next()), 1);
    EXPECT_EQ(consumerLoop.run(stream.next()), 2);
    // The error appears only on the third read, after both buffered values, and the fourth read
    // below returns nullopt instead of throwing again.
    EXPECT_THROW(
        {
            try {
                consumerLoop.run(stream.next());
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "broken");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_EQ(consumerLoop.run(stream.next()), std::nullopt);
}

TEST(AsyncStream, DestroyingTheStreamCancelsTheProducer) {
    EventLoop producerLoop;
    std::promise<void> cancelled;
    std::promise<AsyncStream<int>::Sink> sinkSeen;
    {
        auto stream = AsyncStream<int>::spawn(
            producerLoop.executor(), [&](AsyncStream<int>::Sink sink) -> asio::awaitable<void> {
                sink.yield(1);
                // A copy of the sink is handed out so the test can still look at it; the value is
                // yielded first, so the stream already has something buffered.
                sinkSeen.set_value(sink);
                co_await waitForever(cancelled);
            });
        auto sink = sinkSeen.get_future().get();
        // While the stream object exists, the producer side is not terminated.
        EXPECT_FALSE(sink.isTerminated());
    }
    // The stream was destroyed at the closing brace above; this wait returns only once that
    // destruction has cancelled the producer's timer.
    cancelled.get_future().wait();
}

TEST(AsyncStream, CancellingAPendingReadEndsTheStreamAndCancelsTheProducer) {
    EventLoop producerLoop;
    EventLoop consumerLoop;
    std::promise<void> cancelled;
    auto stream = AsyncStream<int>::spawn(
        producerLoop.executor(),
        [&](AsyncStream<int>::Sink) -> asio::awaitable<void> { co_await waitForever(cancelled); });
    asio::cancellation_signal stopReading;
    // The read is tied to stopReading, so emitting the signal cancels this one next() call.
    auto read = asio::co_spawn(consumerLoop.executor(), stream.next(),
                               asio::bind_cancellation_slot(stopReading.slot(), asio::use_future));
    EXPECT_EQ(read.wait_for(0s), std::future_status::timeout);
    // Cancellation signals are not thread-safe, so the emit is posted to the loop that runs the
    // read.
    asio::post(consumerLoop.executor(), [&] { stopReading.emit(asio::cancellation_type::all); });
    // The cancelled read fails with system_error, the producer is cancelled with it, and the
    // stream stays ended for later reads.
    EXPECT_THROW(read.get(), std::system_error);
    cancelled.get_future().wait();
    EXPECT_EQ(consumerLoop.run(stream.next()), std::nullopt);
}

TEST(AsyncStream, EndsOnlyOnceWhicheverSideEndsIt) {
    int terminations = 0;
    {
        // The callback counts how often the stream reports that the producer has to be stopped.
        auto [stream, sink] = AsyncStream<int>::make([&] { ++terminations; });
        sink.yield(1);
        sink.finish();
        // After finish, yield refuses the value and returns false.
        EXPECT_FALSE(sink.yield(2));
        // A second finish, even with an error, changes nothing: the count checked below stays 0.
        sink.finish(std::make_exception_ptr(std::runtime_error("late")));
    }
    EXPECT_EQ(terminations, 0); // the producer had finished: nothing to cancel

    EventLoop consumerLoop;
    auto [stream, sink] = AsyncStream<int>::make([&] { ++terminations; });
    sink.yield(1);
    stream.cancel();
    // The second cancel is ignored, so the callback runs once in all.
    stream.cancel();
    EXPECT_EQ(terminations, 1);
    // Cancelling from the consumer side marks the sink terminated, which makes the next yield
    // return false.
    EXPECT_TRUE(sink.isTerminated());
    EXPECT_FALSE(sink.yield(2));
    EXPECT_EQ(consumerLoop.run(stream.next()), std::nullopt);
}

TEST(AsyncStream, FailsWhenItsProducerGoesAwayWithoutFinishing) {
    EventLoop consumerLoop;
    // The lambda's scope destroys the sink without finish, leaving only the stream behind.
    auto stream = [] {
        auto [abandoned, sink] = AsyncStream<int>::make();
        sink.yield(7);
        return std::move(abandoned);
    }();
    EXPECT_EQ(consumerLoop.run(stream.next()), 7);
    // The buffered 7 still comes out; only then does the abandoned producer show up as a
    // logic_error.
    EXPECT_THROW(consumerLoop.run(stream.next()), std::logic_error);

    // failed builds a stream whose first read throws the given exception.
    auto failed = AsyncStream<int>::failed(std::make_exception_ptr(std::out_of_range("x")));
    EXPECT_THROW(consumerLoop.run(failed.next()), std::out_of_range);
}

TEST(AsyncStream, ABoundedStreamHoldsItsProducerBackUntilTheConsumerTakesAValue) {
    EventLoop producerLoop;
    EventLoop consumerLoop;
    std::promise<void> thirdSent;
    std::atomic<int> sent = 0;
    auto stream = AsyncStream<int>::spawn(
        producerLoop.executor(),
        [&](AsyncStream<int>::Sink sink) -> asio::awaitable<void> {
            for (int i = 0; i < 5; ++i) {
                // send waits for room, unlike yield. Bound 2: values 0 and 1 fill the buffer and
                // send(2) waits; the consumer takes 0, send(2) completes and sent becomes 3, then
                // send(3) waits on a buffer holding 1 and 2.
                co_await sink.send(i);
                if (++sent == 3) {
                    thirdSent.set_value();
                }
            }
        },
        2);
    // Two fit; the third waits for room, and the producer with it.
    auto first = consumerLoop.run(stream.next());
    thirdSent.get_future().wait();
    EXPECT_EQ(first, 0);
    // Exactly 3 proves the producer stopped at send(3) and did not run ahead.
    EXPECT_EQ(sent.load(), 3);
    // The rest arrives in order once the consumer keeps reading.
    EXPECT_EQ(consumerLoop.run(readAll(stream)), (std::vector<int>{1, 2, 3, 4}));
}

TEST(AsyncStream, AFullBufferCallsBackWhenRoomIsMadeOrTheStreamEnds) {
    EventLoop consumerLoop;
    for (const bool cancelInstead : {false, true}) {
        // No end callback and a bound of 1.
        auto [stream, sink] = AsyncStream<int>::make({}, 1);
        std::promise<void> room;
        const std::function<void()> onRoom = [&room] { room.set_value(); };
        // hasRoom answers true while the buffer has space; when it answers false, onRoom is kept
        // to be called later.
        EXPECT_TRUE(sink.hasRoom(onRoom));
        EXPECT_TRUE(sink.yield(1));
        EXPECT_FALSE(sink.hasRoom(onRoom));
        auto made = room.get_future();
        EXPECT_EQ(made.wait_for(0s), std::future_status::timeout);
        if (cancelInstead) {
            stream.cancel();
        } else {
            EXPECT_EQ(consumerLoop.run(stream.next()), 1);
        }
        // Either the consumer taking the value or a cancel calls onRoom before this check.
        EXPECT_EQ(made.wait_for(0s), std::future_status::ready);
        // Once the stream has ended, hasRoom returns true so the producer goes on to call yield,
        // which then returns false.
        EXPECT_TRUE(sink.hasRoom(onRoom)); // an ended stream lets yield() say so
        EXPECT_EQ(sink.yield(2), !cancelInstead);
    }
}

TEST(AsyncStream, ACancellerFromAnotherThreadEndsAPendingNextAndTheProducer) {
    EventLoop producerLoop;
    EventLoop consumerLoop;
    std::promise<void> producerCancelled;
    auto stream = AsyncStream<int>::spawn(
        producerLoop.executor(), [&](AsyncStream<int>::Sink) -> asio::awaitable<void> {
            co_await waitForever(producerCancelled);
        });
    auto waiting = asio::co_spawn(consumerLoop.executor(), stream.next(), asio::use_future);
    EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);
    // canceller gives a callable that can be run on any thread; here it ends the pending read with
    // nullopt, not with the error a cancelled read gives, and it cancels the producer too.
    std::thread([cancel = stream.canceller()] { cancel(); }).join();
    EXPECT_EQ(waiting.get(), std::nullopt);
    producerCancelled.get_future().wait();
}

} // namespace
