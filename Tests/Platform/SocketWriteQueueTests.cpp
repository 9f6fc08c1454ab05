/*
 * Checks SocketWriteQueue against a real loopback TCP pair, each test once per Completion value.
 * Each test connects a SocketPair inside runAwaitable and builds a queue on the writer end. It
 * queues bytes with write(), hands them on with flush(), then reads from the reader end and waits
 * with waitUntilSent(). A bigWrite write cannot end before the reader reads, so a test can keep
 * one write under way while it queues more, waits below a threshold, resets the peer or clears the
 * queue.
 */
#include "Platform/SocketWriteQueue.hpp"
#include "Support/RunAwaitable.hpp"

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Platform {
namespace {

using asio::ip::tcp;
using PlatformTests::runAwaitable;

constexpr auto tupled = asio::experimental::as_tuple(asio::use_awaitable);
// Far more than loopback buffers of the size below hold: a write of it ends only once the
// peer reads.
constexpr std::size_t bigWrite = 4 * 1024 * 1024;

// A connected pair on loopback with small socket buffers: `writer` feeds the queue under test.
struct SocketPair {
    tcp::socket writer;
    tcp::socket reader;

    static asio::awaitable<SocketPair> connect() {
        auto executor = co_await asio::this_coro::executor;
        tcp::acceptor acceptor(executor, {asio::ip::make_address("127.0.0.1"), 0});
        // Set on the acceptor before it accepts, so the accepted reader starts with the small
        // buffer too; with the writer's small send buffer, this keeps a bigWrite write pending
        // until the reader reads.
        acceptor.set_option(tcp::socket::receive_buffer_size(8 * 1024));
        tcp::socket writer(executor);
        writer.open(tcp::v4());
        writer.set_option(tcp::socket::send_buffer_size(8 * 1024));
        // Connecting first works on one thread, because the kernel finishes the handshake into the
        // listen backlog before accept is awaited.
        co_await writer.async_connect(acceptor.local_endpoint(), asio::use_awaitable);
        auto reader = co_await acceptor.async_accept(asio::use_awaitable);
        co_return SocketPair{std::move(writer), std::move(reader)};
    }

    asio::awaitable<std::string> readAll(std::size_t size) {
        std::string bytes(size, '\0');
        // Ends only when all `size` bytes have arrived; with use_awaitable an error or an early
        // end of stream is thrown.
        co_await asio::async_read(reader, asio::buffer(bytes), asio::use_awaitable);
        co_return bytes;
    }
};

asio::awaitable<void> yieldToTheLoop() {
    // Posting to its own executor lets every handler already queued run before this coroutine
    // resumes.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

// Every behaviour holds whichever way a write the socket takes whole is completed.
class SocketWriteQueueTests : public testing::TestWithParam<SocketWriteQueue::Completion> {};

INSTANTIATE_TEST_SUITE_P(Completions, SocketWriteQueueTests,
                         testing::Values(SocketWriteQueue::Completion::onTheLoop,
                                         SocketWriteQueue::Completion::atOnce),
                         [](const testing::TestParamInfo<SocketWriteQueue::Completion>& test) {
                             // Names each instance after its Completion value, so a failure shows
                             // which one broke.
                             return test.param == SocketWriteQueue::Completion::atOnce
                                        ? "atOnce"
                                        : "onTheLoop";
                         });

// A 5-byte write fits the socket buffer. With atOnce it ends inside flush(), so whenIdle runs its
// callback at once and nothing is pending. With onTheLoop the 5 bytes stay pending until the loop
// turns, here during waitUntilSent.
TEST_P(SocketWriteQueueTests, AWriteTheSocketTakesWholeEndsInsideFlushOnlyWhenCompletedAtOnce) {
    const auto completion = GetParam();
    const bool atOnce = completion == SocketWriteQueue::Completion::atOnce;
    runAwaitable([completion, atOnce]() -> asio::awaitable<void> {
        auto sockets = co_await SocketPair::connect();
        SocketWriteQueue queue(sockets.writer, completion);
        queue.write(std::string("hello"));
        queue.flush();
        bool idle = false;
        queue.whenIdle([&] { idle = true; });
        EXPECT_EQ(idle, atOnce);
        EXPECT_EQ(queue.pendingBytes(), atOnce ? 0U : 5U);

        EXPECT_EQ(co_await sockets.readAll(5), "hello");
        EXPECT_TRUE(co_await queue.waitUntilSent());
        EXPECT_TRUE(idle);
    }());
}

TEST_P(SocketWriteQueueTests, SendsEveryWriteInOrderAndKeepsItsOwnerAliveMeanwhile) {
    runAwaitable([completion = GetParam()]() -> asio::awaitable<void> {
        auto sockets = co_await SocketPair::connect();
        SocketWriteQueue queue(sockets.writer, completion);
        auto owner = std::make_shared<int>(0);
        const std::weak_ptr<int> watchedOwner = owner;
        queue.setOwner(owner);

        const std::string first(bigWrite, 'a');
        queue.write(first);
        queue.flush();
        // Written while the first write is under way: they follow it.
        queue.write(Bytes{'b', 'c'});
        queue.flush();
        queue.write(std::string("de"));
        // The whole first write counts until it ends, plus "bc" and "de": bigWrite + 4.
        EXPECT_EQ(queue.pendingBytes(), bigWrite + 4);
        queue.flush();
        // Drops the test's own reference; only the queue's hold keeps the int alive now.
        owner.reset();
        EXPECT_FALSE(watchedOwner.expired()) << "the owner must outlive the write under way";

        EXPECT_EQ(co_await sockets.readAll(bigWrite + 4), first + "bcde");
        EXPECT_TRUE(co_await queue.waitUntilSent());
        EXPECT_TRUE(queue.idle());
        EXPECT_EQ(queue.pendingBytes(), 0U);
        // Once everything is sent, the queue has let go of the owner.
        EXPECT_TRUE(watchedOwner.expired());
    }());
}

TEST_P(SocketWriteQueueTests, WaitBelowHoldsTheWriterUntilThePeerHasRead) {
    runAwaitable([completion = GetParam()]() -> asio::awaitable<void> {
        auto sockets = co_await SocketPair::connect();
        SocketWriteQueue queue(sockets.writer, completion);
        queue.write(std::string(bigWrite, 'x'));
        queue.flush();

        bool resumed = false;
        asio::co_spawn(
            co_await asio::this_coro::executor,
            [&]() -> asio::awaitable<void> {
                // Resumes only once fewer than 64 KiB are pending; 4 MiB stay pending while nobody
                // reads.
                co_await queue.waitBelow(64 * 1024);
                resumed = true;
            },
            asio::detached);
        // Ten turns of the loop give a waiter that resumes too early the chance to run and set
        // `resumed`.
        for (int turn = 0; turn < 10; ++turn) {
            co_await yieldToTheLoop();
        }
        EXPECT_FALSE(resumed) << "nobody has read yet";

        co_await sockets.readAll(bigWrite);
        EXPECT_TRUE(co_await queue.waitUntilSent());
        // One more turn lets the waiter, woken when the write ended, run before the check.
        co_await yieldToTheLoop();
        EXPECT_TRUE(resumed);
    }());
}

TEST_P(SocketWriteQueueTests, APeerThatResetsFailsTheQueueWhichThenDropsLaterWrites) {
    runAwaitable([completion = GetParam()]() -> asio::awaitable<void> {
        auto sockets = co_await SocketPair::connect();
        SocketWriteQueue queue(sockets.writer, completion);
        queue.write(std::string(bigWrite, 'x'));
        queue.flush();
        // Linger on with a zero timeout makes close() send a reset instead of an orderly end, so
        // the pending write fails with an error.
        sockets.reader.set_option(asio::socket_base::linger(true, 0));
        sockets.reader.close(); // resets the connection

        EXPECT_FALSE(co_await queue.waitUntilSent());
        EXPECT_TRUE(queue.failed());
        EXPECT_TRUE(queue.error());

        // After a failure, write() discards its bytes: nothing becomes pending, and idle and
        // waitBelow complete at once.
        queue.write(std::string("late"));
        queue.flush();
        EXPECT_EQ(queue.pendingBytes(), 0U);
        EXPECT_TRUE(queue.idle());
        bool idle = false;
        queue.whenIdle([&] { idle = true; });
        EXPECT_TRUE(idle);
        co_await queue.waitBelow(1); // resumes at once: nothing more will go out
    }());
}

TEST_P(SocketWriteQueueTests, ClearDropsWhatWaitsAndTheWriteUnderWayEndsWithTheSocket) {
    runAwaitable([completion = GetParam()]() -> asio::awaitable<void> {
        auto sockets = co_await SocketPair::connect();
        SocketWriteQueue queue(sockets.writer, completion);
        queue.write(std::string(bigWrite, 'x'));
        queue.flush();
        queue.write(std::string("behind"));
        queue.flush();
        bool idle = false;
        queue.whenIdle([&] { idle = true; });

        // clear() drops the queued "behind" but cannot take back the write already handed to the
        // socket. So the queue counts as failed without any error, and bigWrite bytes stay
        // pending.
        queue.clear();
        EXPECT_TRUE(queue.failed());
        EXPECT_FALSE(queue.error()) << "no write failed";
        EXPECT_EQ(queue.pendingBytes(), bigWrite) << "only the write under way is left";
        EXPECT_FALSE(idle);

        // Closing the socket cancels the write under way. waitUntilSent then reports false, and
        // the idle callback runs only at that point.
        sockets.writer.close(); // as its owner does: this ends the write under way
        EXPECT_FALSE(co_await queue.waitUntilSent());
        EXPECT_TRUE(idle);
        EXPECT_TRUE(queue.idle());
    }());
}

} // namespace
} // namespace Platform
