/*
 * Tests the queue that holds a connection's incoming streams until they are accepted. push queues
 * a stream and wakes every registered waiter, take hands out the oldest stream or nothing, and
 * waitForArrival registers a callback only while nothing is queued. clear and close both give back
 * what was never accepted, and after close the stored error is what take throws.
 */
#include "P2P/Quic/IncomingStreams.hpp"
#include "P2P/Quic/QuicStream.hpp"

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

using namespace P2P;

namespace {

class IncomingStreamsTests : public ::testing::Test {
protected:
    asio::io_context context;
    IncomingStreams incoming;

    // Distinct ids let the tests see the order in which streams come out.
    std::shared_ptr<QuicStream> stream(std::int64_t id) {
        return std::make_shared<QuicStream>(id, context.get_executor());
    }
};

} // namespace

TEST_F(IncomingStreamsTests, HandsStreamsOverInTheOrderTheyOpenedAndWakesEveryWaitingAcceptor) {
    EXPECT_FALSE(incoming.take().has_value());
    int woken = 0;
    ASSERT_TRUE(incoming.waitForArrival([&woken] { ++woken; }).has_value());
    ASSERT_TRUE(incoming.waitForArrival([&woken] { ++woken; }).has_value());
    incoming.push(stream(0));
    EXPECT_EQ(woken, 2);
    incoming.push(stream(4));
    // The second push finds no waiter left, so both callbacks ran on the first push alone.
    EXPECT_EQ(woken, 2) << "each waiter is woken once";
    EXPECT_FALSE(incoming.waitForArrival([] {}).has_value()) << "a stream is there";
    EXPECT_EQ((*incoming.take())->id(), 0);
    EXPECT_EQ((*incoming.take())->id(), 4);
    EXPECT_FALSE(incoming.take().has_value());
}

TEST_F(IncomingStreamsTests,
       ClosingWakesTheAcceptorsHandsBackWhatNobodyAcceptedAndFailsLaterAccepts) {
    incoming.push(stream(0));
    EXPECT_EQ(incoming.clear().size(), 1u) << "cleared before anyone accepted it";
    EXPECT_FALSE(incoming.take().has_value());

    int woken = 0;
    ASSERT_TRUE(incoming.waitForArrival([&woken] { ++woken; }).has_value());
    const TransportError lost(TransportError::Kind::connectionLost, "the peer went");
    // close gives back what was still queued; clear already took the stream pushed earlier, so
    // nothing is left here.
    EXPECT_TRUE(incoming.close(lost).empty());
    EXPECT_EQ(woken, 1);

    IncomingStreams unaccepted;
    unaccepted.push(stream(4));
    auto dropped = unaccepted.close(lost);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped.front()->id(), 4);
    // Both queues, one closed while a waiter was registered and one while a stream was queued, now
    // refuse new waiters and throw the stored error.
    for (auto* closed : {&incoming, &unaccepted}) {
        EXPECT_FALSE(closed->waitForArrival([] {}).has_value()) << "the failure is there";
        try {
            closed->take();
            ADD_FAILURE() << "accepted on a closed connection";
        } catch (const TransportError& error) {
            EXPECT_EQ(error.kind(), TransportError::Kind::connectionLost);
        }
    }
}
