/*
 * Tests how PathSet picks a path from the datagrams it hears before checks begin, and where it
 * sends. The ThreePaths fixture adds two direct candidates and the relay in that order, so their
 * indices are 0, 1 and 2, and records each datagram sent on a path in that path's own vector. Each
 * test drives receivedOn or send and reads the outcome through snapshots, dependsOnRelay,
 * heardFromPeer, findDirect and findRelay.
 */
#include "P2P/Quic/PathSet.hpp"
#include "RecordingPath.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

// How a connection's path set chooses among its paths before keys exist (path checks are in
// PathCheckTests): every path counts as soon as it brings a datagram.

using namespace P2P;
using Datagram = RecordingPath::Datagram;

namespace {

// Two direct candidates and the relay, none of which has carried anything yet.
struct ThreePaths {
    static constexpr std::size_t first = 0, second = 1, relay = 2;

    // All three paths are added at the same instant.
    ThreePaths() {
        auto now = PathSet::Clock::now();
        paths.add(direct("192.0.2.1", 1, sent[first]), PathSet::Origin::candidate, now);
        paths.add(direct("192.0.2.2", 2, sent[second]), PathSet::Origin::candidate, now);
        paths.add(std::make_unique<RecordingPath>(std::nullopt, sent[relay]),
                  PathSet::Origin::candidate, now);
    }

    static std::unique_ptr<RecordingPath> direct(const char* ip, std::uint16_t port,
                                                 std::vector<Datagram>& sent) {
        return std::make_unique<RecordingPath>(
            asio::ip::udp::endpoint(asio::ip::make_address(ip), port), sent);
    }

    // snapshots names paths by index as a decimal string; the selected one is parsed back, or
    // nothing if none is selected.
    std::optional<std::size_t> selected() const {
        for (const auto& path : paths.snapshots(0)) {
            if (path.selected) {
                return std::stoul(path.id);
            }
        }
        return std::nullopt;
    }

    // Counts in index order, so a case compares all three with one array.
    std::array<std::size_t, 3> sentCounts() const {
        return {sent[first].size(), sent[second].size(), sent[relay].size()};
    }

    std::vector<Datagram> sent[3];
    PathSet paths;
};

constexpr auto first = ThreePaths::first;
constexpr auto second = ThreePaths::second;
constexpr auto relay = ThreePaths::relay;

} // namespace

TEST(PathSetSelection, TheFirstPathToAnswerIsSelectedAndADirectOnePreferredToTheRelay) {
    struct Case {
        const char* name;
        std::vector<std::size_t> answers;
        std::optional<std::size_t> selected;
        bool dependsOnRelay;
    };
    for (const auto& c : {
             // Each case hears 1200 bytes on the listed paths in order. The first direct path
             // heard wins, and the relay is chosen only while no direct path has been heard;
             // dependsOnRelay stays true until a direct path is selected, even with nothing heard.
             Case{"nothing heard yet", {}, std::nullopt, true},
             Case{"only the relay", {relay}, relay, true},
             Case{"only a direct path", {first}, first, false},
             Case{"a direct path takes over from the relay", {relay, second}, second, false},
             Case{"the relay does not take over from a live direct path",
                  {first, relay},
                  first,
                  false},
             Case{"nor does another direct path", {first, second}, first, false},
         }) {
        ThreePaths lab;
        for (auto index : c.answers) {
            lab.paths.receivedOn(index, 1200);
        }
        EXPECT_EQ(lab.selected(), c.selected) << c.name;
        EXPECT_EQ(lab.paths.dependsOnRelay(), c.dependsOnRelay) << c.name;
        EXPECT_EQ(lab.paths.heardFromPeer(), !c.answers.empty()) << c.name;
    }
}

TEST(PathSetSelection, ADatagramGoesWhereTheSelectionSays) {
    const Datagram datagram(100, 0x42);
    struct Case {
        const char* name;
        std::optional<std::size_t> answered;
        std::array<std::size_t, 3> afterOne;
        std::array<std::size_t, 3> afterTwo;
    };
    for (const auto& c : {
             // With nothing selected, each send goes out on all three paths. With the relay
             // selected, the first send also copies to both direct candidates, giving 1, 1, 1, but
             // the second, within the probe interval, goes on the relay alone, giving 1, 1, 2. A
             // selected direct path gets every send by itself.
             Case{"none selected: every path", std::nullopt, {1, 1, 1}, {2, 2, 2}},
             // During the handshake a copy of the datagram probes the direct candidates, at
             // most once per probe interval.
             Case{"the relay, probing the direct ones", relay, {1, 1, 1}, {1, 1, 2}},
             Case{"a live direct path alone", first, {1, 0, 0}, {2, 0, 0}},
         }) {
        ThreePaths lab;
        if (c.answered) {
            lab.paths.receivedOn(*c.answered, 1200);
        }
        lab.paths.send(datagram);
        EXPECT_EQ(lab.sentCounts(), c.afterOne) << c.name;
        lab.paths.send(datagram);
        EXPECT_EQ(lab.sentCounts(), c.afterTwo) << c.name;
        EXPECT_FALSE(lab.paths.takeSilence()) << c.name;
    }
}

TEST(PathSetSelection, SnapshotsDescribeEveryPathAndGiveTheRoundTripOfTheSelectedOne) {
    ThreePaths lab;
    lab.paths.receivedOn(first, 1200);
    lab.paths.send(Datagram(100, 0));

    // 42 is the round trip handed to snapshots; only the selected path reports it, the others 0.
    auto snapshots = lab.paths.snapshots(42);
    ASSERT_EQ(snapshots.size(), 3U);
    struct Expected {
        const char* id;
        bool selected;
        bool isIp;
        bool isRelay;
        std::uint64_t rttMs;
        PathStats stats;
    };
    // Path 0 heard the one 1200-byte datagram and, being selected, carried the one 100-byte send,
    // so it counts 1 sent, 1 received, 100 bytes out and 1200 in. The relay has no IP address.
    const Expected expected[] = {
        {"0", true, true, false, 42, {1, 1, 100, 1200}},
        {"1", false, true, false, 0, {0, 0, 0, 0}},
        {"2", false, false, true, 0, {0, 0, 0, 0}},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& path = snapshots[i];
        const auto& want = expected[i];
        EXPECT_EQ(path.id, want.id);
        EXPECT_EQ(path.selected, want.selected) << want.id;
        EXPECT_EQ(path.isIp, want.isIp) << want.id;
        EXPECT_EQ(path.isRelay, want.isRelay) << want.id;
        EXPECT_EQ(path.rttMs, want.rttMs) << want.id;
        EXPECT_EQ(path.stats.packetsSent, want.stats.packetsSent) << want.id;
        EXPECT_EQ(path.stats.packetsReceived, want.stats.packetsReceived) << want.id;
        EXPECT_EQ(path.stats.bytesSent, want.stats.bytesSent) << want.id;
        EXPECT_EQ(path.stats.bytesReceived, want.stats.bytesReceived) << want.id;
    }
}

TEST(PathSetSelection, AKnownAddressIsFoundAgainAndTheRelayAlwaysFindsRoom) {
    std::vector<Datagram> discarded;
    PathSet paths;
    auto now = PathSet::Clock::now();
    auto index = paths.add(ThreePaths::direct("198.51.100.1", 7, discarded),
                           PathSet::Origin::candidate, now);
    // Adding the same address again returns the existing index rather than a second path.
    EXPECT_EQ(paths.add(ThreePaths::direct("198.51.100.1", 7, discarded),
                        PathSet::Origin::candidate, now),
              index);
    EXPECT_EQ(paths.findDirect({asio::ip::make_address("198.51.100.1"), 7}), index);
    EXPECT_FALSE(paths.findDirect({asio::ip::make_address("198.51.100.1"), 8}).has_value());
    // No relay has been added yet.
    EXPECT_FALSE(paths.findRelay().has_value());

    // With one direct path already in, maxPaths - 2 more leave exactly one place empty.
    for (std::uint16_t port = 8; port < 8 + PathSet::maxPaths - 2; ++port) {
        ASSERT_TRUE(paths
                        .add(ThreePaths::direct("198.51.100.1", port, discarded),
                             PathSet::Origin::candidate, now)
                        .has_value())
            << port;
    }
    EXPECT_FALSE(
        paths.add(ThreePaths::direct("198.51.100.2", 1, discarded), PathSet::Origin::candidate, now)
            .has_value())
        << "direct paths leave the last place to the relay";
    // The relay still gets that last place.
    auto relayIndex = paths.add(std::make_unique<RecordingPath>(std::nullopt, discarded),
                                PathSet::Origin::candidate, now);
    ASSERT_TRUE(relayIndex.has_value());
    EXPECT_EQ(paths.findRelay(), relayIndex);
}
