/*
 * Tests ReceiveInbox through its public calls. deliver and fail feed it, and take hands bytes back
 * in pieces capped by a size. waitForArrival and stopWaiting manage a wake-up callback for a
 * reader that found nothing. takeCredit and discard report consumed byte counts for flow control.
 * Each case builds a fresh inbox, so no state carries between cases, and table-driven cases tag
 * every failure with the case name.
 */
#include "P2P/Quic/ReceiveInbox.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace P2P;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the characters as bytes so payloads can be written and compared as text through textOf.
Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::string textOf(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// One shared error value handed to fail; only its kind, streamReset, is checked when a later take
// rethrows it.
const TransportError reset(TransportError::Kind::streamReset, "the peer reset the stream");

} // namespace

TEST(ReceiveInbox, GivesWhatArrivedInOrderInPiecesOfAtMostTheAskedSizeThenTheEnd) {
    struct Case {
        const char* name;
        std::size_t maxBytes;
        std::vector<std::string> pieces;
    };
    // Both deliveries together carry seven bytes. With maxBytes 2 the piece "cd" takes c from the
    // first delivery and d from the second, so takes cross delivery boundaries. With 5 the first
    // take joins both deliveries into "abcde".
    for (const auto& c : {
             Case{"all at once", 100, {"abcdefg"}},
             Case{"cut across chunks", 2, {"ab", "cd", "ef", "g"}},
             Case{"joined chunks", 5, {"abcde", "fg"}},
         }) {
        ReceiveInbox inbox;
        inbox.deliver(bytesOf("abc"), false);
        inbox.deliver(bytesOf("defg"), true);
        std::vector<std::string> pieces;
        bool ended = false;
        // The loop stops on the take that reports ended. That take may carry the last bytes or be
        // empty, so empty pieces are skipped rather than recorded.
        while (!ended) {
            auto taken = inbox.take(c.maxBytes);
            ASSERT_TRUE(taken.has_value()) << c.name;
            if (!taken->bytes.empty()) {
                pieces.push_back(textOf(taken->bytes));
            }
            ended = taken->ended;
        }
        EXPECT_EQ(pieces, c.pieces) << c.name;
        auto after = inbox.take(c.maxBytes);
        ASSERT_TRUE(after.has_value()) << c.name;
        EXPECT_TRUE(after->bytes.empty() && after->ended) << c.name << ": the end stays";
    }
}

TEST(ReceiveInbox, ANewReaderWaitsAndIsWokenOnceWhenBytesTheEndOrAFailureArrive) {
    struct Case {
        const char* name;
        std::function<void(ReceiveInbox&)> arrive;
    };
    for (const auto& c : {
             Case{"bytes", [](ReceiveInbox& inbox) { inbox.deliver(bytesOf("a"), false); }},
             Case{"the end", [](ReceiveInbox& inbox) { inbox.deliver({}, true); }},
             Case{"a failure", [](ReceiveInbox& inbox) { inbox.fail(reset); }},
         }) {
        ReceiveInbox inbox;
        // An empty inbox with no end and no failure makes take return an empty optional; that is
        // the state in which waitForArrival accepts a waiter.
        EXPECT_FALSE(inbox.take(10).has_value()) << c.name;
        int woken = 0;
        // waitForArrival returns a value only when nothing is ready to take, as the last check of
        // this loop shows.
        ASSERT_TRUE(inbox.waitForArrival([&woken] { ++woken; }).has_value()) << c.name;
        inbox.deliver({}, false); // nothing new: an empty piece
        EXPECT_EQ(woken, 0) << c.name;
        c.arrive(inbox);
        EXPECT_EQ(woken, 1) << c.name;
        // A second arrival after the wake must not call the callback again, so a registered waiter
        // is woken at most once.
        c.arrive(inbox);
        EXPECT_EQ(woken, 1) << c.name << ": woken once";
        EXPECT_FALSE(inbox.waitForArrival([] { ADD_FAILURE() << "waited with something there"; })
                         .has_value())
            << c.name;
    }
}

TEST(ReceiveInbox, AReaderThatStoppedWaitingIsNotWoken) {
    ReceiveInbox inbox;
    auto waiter = inbox.waitForArrival([] { ADD_FAILURE() << "woken after it stopped waiting"; });
    ASSERT_TRUE(waiter.has_value());
    inbox.stopWaiting(*waiter);
    inbox.deliver(bytesOf("a"), false);
}

TEST(ReceiveInbox, AFailureComesAfterWhatArrivedBeforeIt) {
    ReceiveInbox inbox;
    inbox.deliver(bytesOf("abc"), false);
    inbox.fail(reset);
    // A second failure does not replace the first: the later takes still throw streamReset, not
    // connectionLost.
    inbox.fail(TransportError(TransportError::Kind::connectionLost, "later"));
    auto taken = inbox.take(10);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(textOf(taken->bytes), "abc");
    EXPECT_FALSE(taken->ended);
    // The failure is thrown on every take once the buffered bytes are drained, not just once, so
    // two attempts are checked.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            inbox.take(10);
            ADD_FAILURE() << "read past the failure";
        } catch (const TransportError& error) {
            EXPECT_EQ(error.kind(), TransportError::Kind::streamReset) << "the first failure";
        }
    }
}

TEST(ReceiveInbox, AsksForTheCreditOfWhatWasTakenOnceUntilTheConnectionTookIt) {
    ReceiveInbox inbox;
    inbox.deliver(bytesOf("abcdef"), false);
    // Credit adds up across takes: 2 then 3 bytes give the 5 that takeCredit returns. creditDue is
    // raised only on the first take since the last takeCredit.
    EXPECT_TRUE(inbox.take(2)->creditDue) << "first take";
    EXPECT_FALSE(inbox.take(3)->creditDue) << "a take before the connection took the credit";
    EXPECT_EQ(inbox.takeCredit(), 5u);
    EXPECT_EQ(inbox.takeCredit(), 0u) << "taken once";
    EXPECT_TRUE(inbox.take(10)->creditDue) << "the next take";
    inbox.deliver(bytesOf("ghij"), false);
    // discard drops the 4 unread bytes and returns that count. takeCredit then reports only the 1
    // byte taken by take(10), not the discarded ones.
    EXPECT_EQ(inbox.discard(), 4u) << "what was dropped unread";
    EXPECT_EQ(inbox.takeCredit(), 1u);
}
