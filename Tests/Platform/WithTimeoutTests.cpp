/*
 * Tests Platform::withTimeout, which runs an awaitable against a time limit and throws the
 * exception type given as its template argument when the limit passes first. Each test drives the
 * coroutine on an asio loop, through runAwaitable or a hand-run io_context. The operations are
 * built from waitFor, a plain steady_timer wait, so their length is known.
 */
#include "Platform/WithTimeout.hpp"
#include "Support/RunAwaitable.hpp"

#include <asio.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace std::chrono_literals;
using PlatformTests::runAwaitable;

// Thrown by withTimeout at the limit; the tests catch it by type.
struct TimedOut : std::exception {};

asio::awaitable<void> waitFor(std::chrono::milliseconds pause) {
    asio::steady_timer timer(co_await asio::this_coro::executor, pause);
    co_await timer.async_wait(asio::use_awaitable);
}

// Yields a move-only result, so withTimeout must hand the operation's value back by move.
asio::awaitable<std::unique_ptr<std::string>> answerAfter(std::chrono::milliseconds pause) {
    co_await waitFor(pause);
    co_return std::make_unique<std::string>("answer");
}

TEST(WithTimeout, ReturnsTheOperationsResultAndDoesNotWaitOutTheLimit) {
    // The loop only runs dry once the limit's timer is cancelled: a run that waited an hour
    // would never end.
    auto answer = runAwaitable(Platform::withTimeout<TimedOut>(1h, answerAfter(1ms)));
    EXPECT_EQ(*answer, "answer");

    bool ran = false;
    // The flag comes in as a parameter rather than a capture, because a coroutine frame keeps its
    // parameters but not the lambda's captures.
    auto sideEffect = [](bool& flag) -> asio::awaitable<void> {
        flag = true;
        co_return;
    };
    runAwaitable(Platform::withTimeout<TimedOut>(1h, sideEffect(ran)));
    EXPECT_TRUE(ran);
}

TEST(WithTimeout, TakesLimitsBeyondTheClocksRangeAsNoLimit) {
    struct Case {
        const char* name;
        asio::awaitable<std::unique_ptr<std::string>> (*call)();
    };
    // Each case makes a fresh awaitable when called, since an awaitable runs only once;
    // captureless lambdas convert to the function-pointer member.
    const Case cases[] = {
        {"nanoseconds::max",
         [] {
             return Platform::withTimeout<TimedOut>(std::chrono::nanoseconds::max(),
                                                    answerAfter(20ms));
         }},
        {"hours::max",
         [] {
             return Platform::withTimeout<TimedOut>(std::chrono::hours::max(), answerAfter(20ms));
         }},
        {"fractional seconds beyond the range",
         [] {
             // 1e300 seconds can't be converted to the clock's integer ticks without overflow.
             return Platform::withTimeout<TimedOut>(std::chrono::duration<double>(1e300),
                                                    answerAfter(20ms));
         }},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(*runAwaitable(testCase.call()), "answer") << testCase.name;
    }
}

TEST(WithTimeout, PassesTheOperationsExceptionOnUnchanged) {
    auto failing = []() -> asio::awaitable<int> {
        co_await waitFor(1ms);
        throw std::runtime_error("refused");
    };
    try {
        runAwaitable(Platform::withTimeout<TimedOut>(10s, failing()));
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "refused");
    }
}

TEST(WithTimeout, ThrowsTheTimeoutAtTheLimitAndLeavesTheOperationRunningUnawaited) {
    asio::io_context context;
    // The operation waits on a gate that only the test opens, after the limit has passed.
    asio::steady_timer gate(context, asio::steady_timer::time_point::max());
    bool finished = false;
    // redirect_error stores the cancellation in opened instead of throwing, so cancelling the gate
    // lets the body go on to set done.
    auto gated = [](asio::steady_timer& waitOn, bool& done) -> asio::awaitable<int> {
        asio::error_code opened;
        co_await waitOn.async_wait(asio::redirect_error(asio::use_awaitable, opened));
        done = true;
        co_return 7;
    };

    const auto started = std::chrono::steady_clock::now();
    auto outcome = asio::co_spawn(
        context, Platform::withTimeout<TimedOut>(50ms, gated(gate, finished)), asio::use_future);
    // run_one handles one event at a time, so the loop stops as soon as withTimeout's result is
    // set and leaves the gated operation pending.
    while (outcome.wait_for(0s) != std::future_status::ready) {
        context.run_one();
    }
    EXPECT_THROW(outcome.get(), TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 50ms);
    // Not cancelled: a cancelled wait would have ended by now.
    context.poll();
    EXPECT_FALSE(finished);

    // The abandoned operation still runs to its end; its result is dropped.
    gate.cancel();
    context.run();
    EXPECT_TRUE(finished);
}

} // namespace
