/*
 * Tests the ways Platform hands work to another event loop. runOn awaits an awaitable on a given
 * loop, callOn runs a plain callable there, and waitOn blocks the calling thread for the answer.
 * Each test uses an EventLoopGroup of one loop and checks which thread runs the work, which
 * resumes the caller, and how exceptions cross back.
 */
#include "Platform/EventLoopGroup.hpp"
#include "Platform/RunOn.hpp"
#include "Support/RunAwaitable.hpp"

#include <asio.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using PlatformTests::runAwaitable;

// A result without a default value, as a connection handed back from its loop is.
struct Made {
    // The only constructor takes an argument, so runOn must carry a result that cannot be
    // default-built.
    explicit Made(std::thread::id madeOn) : thread(madeOn) {}
    std::thread::id thread;
};

asio::awaitable<std::unique_ptr<Made>> make() {
    co_return std::make_unique<Made>(std::this_thread::get_id());
}

asio::awaitable<int> fail() {
    throw std::runtime_error("refused on the loop");
    co_return 0;
}

struct ThreadsSeen {
    std::thread::id worked;
    std::thread::id resumed;
};

TEST(RunOn, WorkRunsOnTheGivenLoopAndTheCallerResumesOnItsOwnWithTheResult) {
    Platform::EventLoopGroup group(1);
    ThreadsSeen seen;
    auto made = runAwaitable([&]() -> asio::awaitable<std::unique_ptr<Made>> {
        // make runs on the loop thread, but the coroutine then resumes on runAwaitable's thread,
        // which is this test's thread.
        auto result = co_await Platform::runOn(group.loop(0), make());
        seen.resumed = std::this_thread::get_id();
        co_return result;
    }());
    EXPECT_NE(made->thread, std::this_thread::get_id());
    EXPECT_EQ(seen.resumed, std::this_thread::get_id());

    auto* loopThread = &seen.worked;
    // A second task on the same loop reports its thread, showing make ran on that loop's single
    // thread.
    runAwaitable(Platform::callOn(group.loop(0),
                                  [loopThread] { *loopThread = std::this_thread::get_id(); }));
    EXPECT_EQ(seen.worked, made->thread);
}

TEST(RunOn, AnExceptionOnTheLoopReachesTheCaller) {
    Platform::EventLoopGroup group(1);
    EXPECT_THROW(runAwaitable(Platform::runOn(group.loop(0), fail())), std::runtime_error);
    // callOn also accepts an asio thread_pool, and the thrown exception keeps its type on the way
    // back.
    asio::thread_pool worker(1);
    EXPECT_THROW(
        runAwaitable(Platform::callOn(worker, []() -> int { throw std::logic_error("no"); })),
        std::logic_error);
}

TEST(RunOn, WaitOnBlocksForTheLoopsAnswerAndRunsAtOnceOnTheLoopItself) {
    Platform::EventLoopGroup group(1);
    auto& loop = group.loop(0);
    const auto loopThread = Platform::waitOn(loop, [] { return std::this_thread::get_id(); });
    EXPECT_NE(loopThread, std::this_thread::get_id());

    // From the loop's own thread a post would wait on itself for ever.
    const auto nested = Platform::waitOn(loop, [&loop] {
        // The inner waitOn already runs on the loop's thread, so it must call the function
        // directly rather than post and block.
        return Platform::waitOn(loop, [] { return std::string("answered inline"); });
    });
    EXPECT_EQ(nested, "answered inline");
}

} // namespace
