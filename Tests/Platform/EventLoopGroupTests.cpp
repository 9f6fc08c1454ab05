/*
 * Tests how an event loop group ends. With finishWork, destroying it runs the work still queued,
 * even work queued during destruction, and even when the last owner is dropped on the loop's own
 * thread. A group built with the default ending refuses shutdown from its own thread with a
 * logic_error.
 */
#include "Platform/EventLoopGroup.hpp"

#include <asio.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <stdexcept>

namespace {

using Platform::EventLoopGroup;

TEST(EventLoopGroup, ThatFinishesItsWorkRunsWhatIsStillQueuedWhenDestroyed) {
    int ran = 0;
    std::function<void(asio::io_context&, int)> step;
    {
        EventLoopGroup group(1, EventLoopGroup::Ending::finishWork);
        // Each step queues the next, so the work is still going when the destructor starts.
        step = [&](asio::io_context& loop, int remaining) {
            ++ran;
            if (remaining > 0) {
                asio::post(loop, [&, remaining] { step(loop, remaining - 1); });
            }
        };
        // The first call plus 999 further steps makes 1000 runs, all finished by the time the
        // destructor has returned.
        asio::post(group.loop(0), [&] { step(group.loop(0), 999); });
    }
    EXPECT_EQ(ran, 1000);
}

TEST(EventLoopGroup, ThatFinishesItsWorkAndIsReleasedOnItsOwnThreadStillRunsTheRest) {
    std::promise<void> restRan;
    auto group = std::make_shared<EventLoopGroup>(1, EventLoopGroup::Ending::finishWork);
    asio::io_context& loop = group->loop(0);
    // The handler holds the only owner of the group, so the reset destroys it on its own loop
    // thread; the work posted just before must still run.
    asio::post(loop, [&loop, &restRan, group = std::move(group)]() mutable {
        asio::post(loop, [&restRan] { restRan.set_value(); });
        group.reset();
    });
    restRan.get_future().get();
}

TEST(EventLoopGroup, ThatStopsAtOnceCannotBeShutDownFromItsOwnThread) {
    EventLoopGroup group(1);
    std::promise<bool> refused;
    asio::post(group.loop(0), [&] {
        try {
            // The group uses the default ending, so shutdown from inside its loop throws instead
            // of returning.
            group.shutdown();
            refused.set_value(false);
        } catch (const std::logic_error&) {
            refused.set_value(true);
        }
    });
    EXPECT_TRUE(refused.get_future().get());
}

} // namespace
