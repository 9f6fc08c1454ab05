/*
 * Tests a limiter on open connections with a cap on the total and a cap per source. tryTake
 * returns an optional Place that keeps its slot until released or destroyed. IPv4 addresses
 * written as mapped IPv6 count as their IPv4 source, and IPv6 addresses are grouped by their /64
 * network.
 */
#include "Platform/ConnectionsPerSource.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Platform::ConnectionsPerSource;

asio::ip::address at(const std::string& text) {
    return asio::ip::make_address(text);
}

TEST(ConnectionsPerSourceTests, RefusesBeyondEitherCapAndCountsIPv6ByItsNetwork) {
    struct Case {
        std::string name;
        std::vector<std::string> held; // sources that hold places already
        std::string next;
        bool admitted;
    };
    // At most 3 in all, 2 per source.
    const std::vector<Case> cases = {
        {"a source under its cap", {"127.0.0.2"}, "127.0.0.2", true},
        {"a source at its cap", {"127.0.0.2", "127.0.0.2"}, "127.0.0.2", false},
        {"another source while one is at its cap", {"127.0.0.2", "127.0.0.2"}, "127.0.0.3", true},
        {"everyone together at the cap",
         {"127.0.0.2", "127.0.0.3", "127.0.0.4"},
         "127.0.0.5",
         false},
        {"an IPv4 source written as mapped IPv6",
         {"127.0.0.2", "127.0.0.2"},
         "::ffff:127.0.0.2",
         false},
        {"another address in the same IPv6 /64",
         {"2001:db8::1", "2001:db8::2"},
         "2001:db8::ffff:3",
         false},
        {"an address in the next IPv6 /64",
         {"2001:db8::1", "2001:db8::2"},
         "2001:db8:0:1::1",
         true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A fresh limiter for each case: 3 in all, 2 per source. The places are kept in the vector
        // so the held slots stay taken while the next address is tried.
        ConnectionsPerSource connections(3, 2);
        std::vector<ConnectionsPerSource::Place> places;
        for (const auto& source : testCase.held) {
            auto place = connections.tryTake(at(source));
            ASSERT_TRUE(place);
            places.push_back(std::move(*place));
        }
        EXPECT_EQ(connections.tryTake(at(testCase.next)).has_value(), testCase.admitted);
    }
}

TEST(ConnectionsPerSourceTests, APlaceGivenBackMakesRoomOnce) {
    ConnectionsPerSource connections(2, 1);
    auto first = connections.tryTake(at("127.0.0.2"));
    ASSERT_TRUE(first);
    // The total cap of 2 still has room, so this refusal comes from the per-source cap of 1.
    EXPECT_FALSE(connections.tryTake(at("127.0.0.2")));

    first->release();
    first->release(); // a second release gives nothing more back
    // Two releases bring the count back to 0, not below it.
    EXPECT_EQ(connections.total(), 0U);
    auto second = connections.tryTake(at("127.0.0.2"));
    ASSERT_TRUE(second);
    {
        // The moved-from place gives nothing back, so the slot is freed once, when moved goes out
        // of scope.
        auto moved = std::move(*second); // the place moves with it, and is freed once
    }
    EXPECT_EQ(connections.total(), 0U);
    EXPECT_TRUE(connections.tryTake(at("127.0.0.2")));
}

} // namespace
