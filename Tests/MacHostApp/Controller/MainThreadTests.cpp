// The controller's footing on the Qt main thread: coroutines that resume on the event loop,
// and commands that run one at a time.

#include "MacHostApp/Controller/CommandGate.hpp"
#include "MacHostApp/Controller/QtEventLoopContext.hpp"
#include "Support/EventLoopThread.hpp"

#include <QCoreApplication>
#include <QTest>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace MacHostApp;

namespace {

TEST(QtEventLoopContextTests, ACoroutineResumesOnTheEventLoopsThreadAfterAwaitingAnother) {
    QtEventLoopContext context;
    TestSupport::EventLoopThread services;
    std::vector<std::thread::id> threads;
    bool done = false;

    // Spawning only queues the coroutine on the context; it starts once the Qt event loop runs,
    // which happens inside qWaitFor below.
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
            threads.push_back(std::this_thread::get_id());
            // The inner coroutine runs on the services thread; awaiting it must bring the outer
            // coroutine back onto the event loop's thread, so the third id is taken after that
            // resumption.
            const auto servicesThread = co_await asio::co_spawn(
                services.executor(),
                []() -> asio::awaitable<std::thread::id> { co_return std::this_thread::get_id(); },
                asio::use_awaitable);
            threads.push_back(servicesThread);
            threads.push_back(std::this_thread::get_id());
            done = true;
        },
        asio::detached);

    EXPECT_TRUE(threads.empty()); // nothing runs inside the call that spawns
    // qWaitFor spins the event loop for up to 10,000 milliseconds until done is set; without the
    // loop running, the coroutine would never start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10'000));
    EXPECT_EQ(threads.at(0), std::this_thread::get_id());
    EXPECT_NE(threads.at(1), std::this_thread::get_id());
    EXPECT_EQ(threads.at(2), std::this_thread::get_id());
}

TEST(QtEventLoopContextTests, ClosingDestroysWorkNotYetRunAndWorkPostedLater) {
    QtEventLoopContext context;
    // held's use count tracks how many handlers are still alive: this one plus one per queued
    // copy.
    auto held = std::make_shared<int>(0);
    bool ran = false;
    asio::post(context.get_executor(), [held, &ran] { ran = true; });
    // The second post is made from another thread and joined at once, so the count is 1 here plus
    // 2 queued = 3.
    std::thread([&, held] { asio::post(context.get_executor(), [held, &ran] { ran = true; }); })
        .join();
    EXPECT_EQ(held.use_count(), 3);

    // After close, queued handlers are destroyed without running and a later post is dropped, so
    // the count falls to 1 and ran stays false even after events are processed.
    context.close();
    asio::post(context.get_executor(), [held, &ran] { ran = true; });
    QCoreApplication::processEvents();

    EXPECT_EQ(held.use_count(), 1);
    EXPECT_FALSE(ran);
}

TEST(CommandGateTests, OneCommandAtATimeAndWaitingCommandsInTheOrderTheyAsked) {
    QtEventLoopContext context;
    TestSupport::EventLoopThread timers;
    CommandGate gate(timers.executor());
    std::vector<int> order;

    // While first holds its pass, tryEnter fails and enter suspends.
    auto first = gate.tryEnter();
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(gate.tryEnter().has_value());
    for (int waiter : {1, 2}) {
        asio::co_spawn(
            context,
            [&, waiter]() -> asio::awaitable<void> {
                auto pass = co_await gate.enter();
                order.push_back(waiter);
            },
            asio::detached);
    }
    // Running the loop once shows both waiters stay parked while first is held.
    QCoreApplication::processEvents();
    EXPECT_TRUE(order.empty());

    // Releasing first lets the waiters in one at a time, each in turn as its pass dies at the end
    // of its coroutine, so order is 1 then 2 and the gate ends idle.
    first.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 2; }, 10'000));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_FALSE(gate.isBusy());
}

} // namespace
