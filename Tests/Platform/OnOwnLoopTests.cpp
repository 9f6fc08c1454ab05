/*
 * Tests Platform::OnOwnLoop, which holds a shared object opened by an awaitable factory on an
 * event loop of its own. start takes a factory, which is given that loop's io_context, and a name
 * used in errors. stop takes a closer that receives the held object, and started and get report
 * the state between the two. The tests check that opening and closing run on the same thread,
 * which is not the caller's, and that a second start throws and leaves the first object open. They
 * also check that a failed start keeps nothing and can be retried.
 */
#include "Platform/OnOwnLoop.hpp"
#include "Support/RunAwaitable.hpp"

#include <asio.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using PlatformTests::runAwaitable;
using Acceptor = asio::ip::tcp::acceptor;

// Filled in inside the factory so the test can compare the opening thread with the caller's and
// with the closing one.
struct Opened {
    std::thread::id thread;
};

// Port 0 lets the system pick a free port, so runs never collide on a fixed one.
asio::awaitable<std::shared_ptr<Acceptor>> listen(asio::io_context& loop,
                                                  std::shared_ptr<Opened> opened) {
    opened->thread = std::this_thread::get_id();
    co_return std::make_shared<Acceptor>(
        loop, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
}

// Throws before its first suspension; the co_return only makes this a coroutine of the factory's
// type.
asio::awaitable<std::shared_ptr<Acceptor>> refuse(asio::io_context&) {
    throw std::runtime_error("no port");
    co_return nullptr;
}

TEST(OnOwnLoop, OpensAndClosesOnALoopThreadOfItsOwnAndRefusesASecondStart) {
    Platform::OnOwnLoop<Acceptor> acceptor;
    auto opened = std::make_shared<Opened>();
    runAwaitable(acceptor.start([&](asio::io_context& loop) { return listen(loop, opened); },
                                "the listener"));
    ASSERT_TRUE(acceptor.started());
    EXPECT_TRUE(acceptor.get()->is_open());
    EXPECT_NE(opened->thread, std::this_thread::get_id());

    try {
        runAwaitable(acceptor.start([&](asio::io_context& loop) { return listen(loop, opened); },
                                    "the listener"));
        FAIL() << "a second start went through";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "the listener is already started");
    }
    EXPECT_TRUE(acceptor.get()->is_open());

    // A second reference, so the test can still see the acceptor closed after stop clears get.
    auto kept = acceptor.get();
    std::thread::id closedOn;
    runAwaitable(acceptor.stop([&](const std::shared_ptr<Acceptor>& open) {
        // closing is taken by value, keeping the acceptor alive across the coroutine's suspension,
        // and on by reference to report the closing thread.
        return [](std::shared_ptr<Acceptor> closing, std::thread::id& on) -> asio::awaitable<void> {
            on = std::this_thread::get_id();
            closing->close();
            co_return;
        }(open, closedOn);
    }));
    EXPECT_FALSE(acceptor.started());
    EXPECT_FALSE(acceptor.get());
    EXPECT_FALSE(kept->is_open());
    EXPECT_EQ(closedOn, opened->thread);
}

TEST(OnOwnLoop, AFailedOpenKeepsNothingAndCanBeRetried) {
    Platform::OnOwnLoop<Acceptor> acceptor;
    EXPECT_THROW(runAwaitable(acceptor.start(refuse, "the listener")), std::runtime_error);
    EXPECT_FALSE(acceptor.started());
    EXPECT_FALSE(acceptor.get());

    auto opened = std::make_shared<Opened>();
    runAwaitable(acceptor.start([&](asio::io_context& loop) { return listen(loop, opened); },
                                "the listener"));
    EXPECT_TRUE(acceptor.started());
    // Stopping one never started does nothing; the one left started stops as it goes.
    Platform::OnOwnLoop<Acceptor> idle;
    runAwaitable(
        idle.stop([](const std::shared_ptr<Acceptor>&) -> asio::awaitable<void> { co_return; }));
    EXPECT_FALSE(idle.started());
}

} // namespace
