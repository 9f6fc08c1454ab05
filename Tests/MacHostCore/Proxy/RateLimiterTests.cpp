/*
 * Tests RateLimiter as a token bucket. It starts with `capacity` tokens, refills in proportion to
 * the time passed over the interval, and is capped at capacity; the caller supplies every instant.
 * The tests also check the constructor's argument rule and that concurrent callers draw on one
 * shared count.
 */
#include "MacHostCore/Proxy/RateLimiter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace MacHostCore {
namespace {

using namespace std::chrono_literals;
const MonotonicClock::time_point t0 = MonotonicClock::time_point(1000s);

// Makes `calls` attempts at the same instant and counts the admitted ones.
int allowedCount(RateLimiter& limiter, int calls, MonotonicClock::time_point at) {
    int allowed = 0;
    for (int i = 0; i < calls; ++i) {
        allowed += limiter.allow(at) ? 1 : 0;
    }
    return allowed;
}

TEST(RateLimiter, FullBucketAdmitsItsCapacityAtOnceThenRefillsOnePerSecond) {
    // 60 tokens per 60 s refills one token per second, so half a second adds only half a token,
    // which is not enough for a call.
    RateLimiter limiter(60, 60s);
    EXPECT_EQ(allowedCount(limiter, 60, t0), 60);
    EXPECT_FALSE(limiter.allow(t0)) << "61st at the same instant";
    EXPECT_FALSE(limiter.allow(t0 + 500ms)) << "half a token";
    EXPECT_TRUE(limiter.allow(t0 + 1s));
    EXPECT_FALSE(limiter.allow(t0 + 1s));
}

TEST(RateLimiter, LongPauseRefillsOnlyToCapacity) {
    RateLimiter limiter(3, 3s);
    EXPECT_EQ(allowedCount(limiter, 3, t0), 3);
    EXPECT_EQ(allowedCount(limiter, 10, t0 + 24h), 3);
}

TEST(RateLimiter, EarlierInstantAddsNothingAndMovesTheStampBack) {
    RateLimiter limiter(2, 2s);
    EXPECT_EQ(allowedCount(limiter, 2, t0), 2);
    EXPECT_FALSE(limiter.allow(t0 - 5s));
    // Measured from the older stamp, five seconds have passed: the bucket is full again.
    EXPECT_EQ(allowedCount(limiter, 3, t0), 2);
}

// With a zero interval, the first call after the bucket empties finds it full again, even at the
// same instant.
TEST(RateLimiter, ZeroIntervalRefillsCompletelyAfterTheFirstCall) {
    RateLimiter limiter(2, 0s);
    EXPECT_EQ(allowedCount(limiter, 2, t0), 2);
    EXPECT_TRUE(limiter.allow(t0));
    EXPECT_TRUE(limiter.allow(t0 + 1ns));
}

TEST(RateLimiter, RefusesACapacityBelowOne) {
    EXPECT_THROW(RateLimiter(0, 60s), std::invalid_argument);
    EXPECT_THROW(RateLimiter(-1, 60s), std::invalid_argument);
}

TEST(RateLimiter, ThreadsSharingABucketNeverTakeMoreThanItHolds) {
    RateLimiter limiter(500, 60s);
    std::atomic<int> allowed{0};
    std::vector<std::thread> threads;
    // Four threads make 1600 attempts at one instant against a 500-token bucket, and exactly 500
    // may succeed.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] { allowed += allowedCount(limiter, 400, t0); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(allowed.load(), 500);
}

} // namespace
} // namespace MacHostCore
