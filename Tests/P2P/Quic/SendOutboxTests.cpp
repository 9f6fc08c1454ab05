/*
 * Tests SendOutbox, which queues a stream's outgoing bytes until the connection collects them.
 * write and finish queue data and the end, and take hands over the queued chunks and finish flag
 * once. acknowledged shrinks the backlog behind overHighWater, and fail records the first error,
 * runs whenFailed handlers and makes later writes throw. The Handed result of write and finish
 * carries needsFlush, asking the connection to take, and overHighWater, telling the writer to
 * wait. Each write's bytes carry a distinct mark so order can be checked after chunks are joined.
 */
#include "P2P/Quic/SendOutbox.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

using namespace P2P;

namespace {

using Bytes = std::vector<std::uint8_t>;

// `size` bytes that tell one write from another.
Bytes bytesOf(std::size_t size, std::uint8_t mark) {
    return Bytes(size, mark);
}

// Concatenates taken chunks in order, so the whole stream can be compared however it was split.
Bytes joined(const std::vector<Bytes>& chunks) {
    Bytes all;
    for (const auto& chunk : chunks) {
        all.insert(all.end(), chunk.begin(), chunk.end());
    }
    return all;
}

// Returns the kind of the TransportError the action throws. If nothing is thrown it records a
// failure and returns connectionClosed only so the function has a value.
TransportError::Kind kindThrownBy(const std::function<void()>& action) {
    try {
        action();
    } catch (const TransportError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no TransportError";
    return TransportError::Kind::connectionClosed;
}

} // namespace

TEST(SendOutbox, AsksTheConnectionToTakeOnceUntilItHasTaken) {
    SendOutbox outbox;
    struct Step {
        const char* name;
        std::function<SendOutbox::Handed()> act;
        bool needsFlush;
    };
    // The steps run in order on one outbox and share its state. needsFlush is true only for the
    // first non-empty write or finish since the last take. An empty write never asks, even right
    // after a take.
    const Step steps[] = {
        {"first write", [&] { return outbox.write(bytesOf(10, 1)); }, true},
        {"a write before the take", [&] { return outbox.write(bytesOf(10, 2)); }, false},
        {"an empty write", [&] { return outbox.write({}); }, false},
        {"an empty write after the take",
         [&] {
             outbox.take();
             return outbox.write({});
         },
         false},
        {"the next write", [&] { return outbox.write(bytesOf(1, 3)); }, true},
        {"a finish before the take", [&] { return outbox.finish(); }, false},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(step.act().needsFlush, step.needsFlush) << step.name;
    }
}

TEST(SendOutbox, JoinsSmallWritesIntoOneChunkAndKeepsLargeOnesApart) {
    // The join limit is 16 << 10 = 16384 bytes. A write joins the open chunk only while the chunk
    // stays within it: limit - 10 plus 10 joins into one chunk, while limit - 10 plus 11 starts a
    // new one.
    constexpr std::size_t limit = 16 << 10;
    struct Case {
        const char* name;
        std::vector<std::size_t> writes;
        std::vector<std::size_t> chunks;
    };
    for (const auto& c : {
             Case{"small ones join", {100, 200, 300}, {600}},
             Case{"up to the limit", {limit - 10, 10}, {limit}},
             Case{"one byte over the limit starts a chunk", {limit - 10, 11}, {limit - 10, 11}},
             Case{"a large one stands alone", {100, 20'000, 100}, {100, 20'000, 100}},
             Case{"empty writes add nothing", {0, 5, 0}, {5}},
         }) {
        SendOutbox outbox;
        Bytes written;
        std::uint8_t mark = 0;
        // ++mark gives the writes byte values 1, 2, 3 and so on, so any reordering or lost write
        // changes the joined bytes.
        for (auto size : c.writes) {
            auto bytes = bytesOf(size, ++mark);
            written.insert(written.end(), bytes.begin(), bytes.end());
            outbox.write(std::move(bytes));
        }
        auto taken = outbox.take();
        std::vector<std::size_t> sizes;
        for (const auto& chunk : taken.chunks) {
            sizes.push_back(chunk.size());
        }
        EXPECT_EQ(sizes, c.chunks) << c.name;
        EXPECT_EQ(joined(taken.chunks), written) << c.name << ": bytes in order";
        EXPECT_TRUE(outbox.take().chunks.empty()) << c.name << ": taken once";
    }
}

TEST(SendOutbox, AWriterWaitsWhileTheUnacknowledgedBacklogIsOverTheHighWaterMark) {
    SendOutbox outbox;
    // The backlog counts bytes written and not yet acknowledged. Exactly highWater bytes is not
    // over the mark; highWater + 1 is.
    EXPECT_FALSE(outbox.write(bytesOf(SendOutbox::highWater, 1)).overHighWater) << "at the mark";
    EXPECT_TRUE(outbox.write(bytesOf(1, 2)).overHighWater) << "one byte over";
    outbox.take();
    // take does not shrink the backlog, only acknowledged does, so after taking the highWater + 1
    // bytes it is still over.
    EXPECT_TRUE(outbox.write({}).overHighWater) << "taken is not acknowledged";
    // Acknowledging 1 byte brings the backlog back to highWater, which is no longer over.
    outbox.acknowledged(1);
    EXPECT_FALSE(outbox.write({}).overHighWater);
    // Acknowledging four times highWater with only highWater bytes left must clamp the backlog to
    // zero. A fresh highWater write then sits exactly at the mark.
    outbox.acknowledged(SendOutbox::highWater * 4);
    EXPECT_FALSE(outbox.write(bytesOf(SendOutbox::highWater, 3)).overHighWater)
        << "acknowledging more than the backlog leaves none, not a wrapped count";
}

TEST(SendOutbox, AStreamsOwnMarkHoldsItsWriterBackSooner) {
    constexpr std::uint64_t mark = 256 * 1024;
    SendOutbox outbox;
    // setHighWater replaces the default mark for this outbox only, with the same at-the-mark and
    // one-over boundaries at 256 KiB.
    outbox.setHighWater(mark);
    EXPECT_FALSE(outbox.write(bytesOf(mark, 1)).overHighWater) << "at the mark";
    EXPECT_TRUE(outbox.write(bytesOf(1, 2)).overHighWater) << "one byte over";
    outbox.acknowledged(1);
    EXPECT_FALSE(outbox.write({}).overHighWater);
}

TEST(SendOutbox, TheFinishIsTakenOnceAfterTheDataAndEndsWriting) {
    SendOutbox outbox;
    outbox.write(bytesOf(3, 1));
    outbox.finish();
    auto taken = outbox.take();
    EXPECT_EQ(joined(taken.chunks), bytesOf(3, 1));
    EXPECT_TRUE(taken.finish);
    EXPECT_FALSE(outbox.take().finish) << "taken once";
    // Once the finish is queued, any further write throws streamReset.
    EXPECT_EQ(kindThrownBy([&] { outbox.write(bytesOf(1, 2)); }),
              TransportError::Kind::streamReset);
}

TEST(SendOutbox, TheLastBytesOfAFinishAreTakenTogetherWithIt) {
    SendOutbox outbox;
    // finish with bytes queues them and the end together. As the first thing since a take, it sets
    // needsFlush.
    EXPECT_TRUE(outbox.finish(bytesOf(5, 1)).needsFlush);
    auto taken = outbox.take();
    EXPECT_EQ(joined(taken.chunks), bytesOf(5, 1));
    EXPECT_TRUE(taken.finish);
    EXPECT_EQ(kindThrownBy([&] { outbox.finish(bytesOf(1, 2)); }),
              TransportError::Kind::streamReset)
        << "bytes after the end";
}

TEST(SendOutbox, FailureHandlersRunOnceWhenSendingFailsAndAreRefusedAfterwards) {
    SendOutbox outbox;
    int ran = 0;
    std::function<void()> handler = [&ran] { ++ran; };
    // whenFailed returns true before any failure and keeps the handler so the first fail can run
    // it.
    ASSERT_TRUE(outbox.whenFailed(handler));
    outbox.fail(TransportError(TransportError::Kind::streamReset, "reset"));
    // The second fail neither reruns the handler nor replaces the stored error.
    outbox.fail(TransportError(TransportError::Kind::connectionLost, "lost afterwards"));
    EXPECT_EQ(ran, 1);
    std::function<void()> late = [&ran] { ++ran; };
    // After a failure whenFailed returns false and leaves the handler in the caller's variable,
    // still callable, for the caller to run itself.
    EXPECT_FALSE(outbox.whenFailed(late));
    ASSERT_TRUE(late) << "left to the caller to run";
}

TEST(SendOutbox, TheFirstFailureIsThrownToEveryLaterWriteAndFinish) {
    SendOutbox outbox;
    outbox.write(bytesOf(3, 1));
    outbox.fail(TransportError(TransportError::Kind::connectionLost, "lost"));
    outbox.fail(TransportError(TransportError::Kind::streamReset, "reset afterwards"));
    // The error of the first fail, connectionLost, is rethrown for a non-empty write, an empty
    // write and a finish, even with data still queued.
    EXPECT_EQ(kindThrownBy([&] { outbox.write(bytesOf(1, 2)); }),
              TransportError::Kind::connectionLost);
    EXPECT_EQ(kindThrownBy([&] { outbox.write({}); }), TransportError::Kind::connectionLost);
    EXPECT_EQ(kindThrownBy([&] { outbox.finish(); }), TransportError::Kind::connectionLost);
}
