#include "P2P/Quic/SourceRateLimit.hpp"

#include <gtest/gtest.h>

using namespace P2P;
using namespace std::chrono_literals;
using Clock = SourceRateLimit::Clock;

namespace {

asio::ip::address at(const char* text) {
    return asio::ip::make_address(text);
}

// How many of `count` packets from `source` at `when` get through.
int allowed(SourceRateLimit& limit, const char* source, int count, Clock::time_point when) {
    int through = 0;
    for (int i = 0; i < count; ++i) {
        through += limit.allow(at(source), when) ? 1 : 0;
    }
    return through;
}

} // namespace

TEST(SourceRateLimitTests, EachSourceGetsItsBurstThenItsRate) {
    const auto start = Clock::now();
    SourceRateLimit limit({10, 20}, 64);
    EXPECT_EQ(allowed(limit, "192.0.2.1", 50, start), 20);
    EXPECT_EQ(allowed(limit, "192.0.2.2", 50, start), 20) << "another address has its own";
    EXPECT_EQ(allowed(limit, "2001:db8::1", 15, start), 15);
    EXPECT_EQ(allowed(limit, "2001:db8::2", 15, start), 5) << "the same /64";
    EXPECT_EQ(allowed(limit, "192.0.2.1", 50, start + 500ms), 5) << "refilled at 10 a second";
    EXPECT_EQ(allowed(limit, "192.0.2.1", 50, start + 1h), 20) << "never more than the burst";
}

TEST(SourceRateLimitTests, MoreBusySourcesThanItKeepsAllStartAfresh) {
    const auto start = Clock::now();
    SourceRateLimit limit({1, 2}, 4);
    for (const char* source : {"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4"}) {
        EXPECT_EQ(allowed(limit, source, 3, start), 2) << source;
    }
    // The table is full of empty buckets: a newcomer is not turned away, and the others have
    // their burst again.
    EXPECT_EQ(allowed(limit, "192.0.2.5", 3, start), 2);
    EXPECT_EQ(allowed(limit, "192.0.2.1", 3, start), 2);
}
