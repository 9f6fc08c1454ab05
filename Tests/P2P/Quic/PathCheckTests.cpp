/*
 * Tests PathChallenge, which turns path-check data into authenticated datagrams under a shared key
 * and tells a peer's fresh challenges and responses from everything else, and tests a dialler's
 * PathSet using it. The two ends share one key and each addresses the other's connection id, so
 * each accepts only what the other encoded. The PathSetChecks fixture starts with the relay
 * selected and one challenge already sent on each direct candidate. Its tests feed answers,
 * replays and forgeries back through authenticate and receivedCheck and watch which path is
 * selected, what goes out on each path and when probes fall due.
 */
#include "P2P/Quic/PathChallenge.hpp"
#include "P2P/Quic/PathSet.hpp"
#include "RecordingPath.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace P2P;
using Kind = PathChallenge::Kind;
using Role = PathChallenge::Role;
using Datagram = std::vector<std::uint8_t>;

namespace {

// One key for both ends; a PathChallenge made with another key plays another connection.
const PathChallenge::Key key{1, 2, 3, 4, 5, 6, 7, 8};
const PathChallenge::ConnectionId diallerId{0xd1, 0xd2, 0xd3};
const PathChallenge::ConnectionId listenerId{0x11, 0x12, 0x13};

// Both ends of one connection's path checks.
struct CheckPair {
    // The dialler addresses its datagrams to the listener's id and the listener to the dialler's,
    // so a datagram sent back to the end that made it carries the wrong id.
    PathChallenge dialler{key, Role::dialler, listenerId};
    PathChallenge listener{key, Role::listener, diallerId};
};

Datagram changed(Datagram datagram, std::size_t at) {
    datagram.at(at) ^= 0x01;
    return datagram;
}

} // namespace

TEST(PathChallengeTests, OnlyThePeersFreshAuthenticDatagramsAreAccepted) {
    CheckPair pair;
    auto data = pair.dialler.nextData();
    auto challenge = pair.dialler.encode(Kind::challenge, data);
    ASSERT_EQ(challenge.size(), PathChallenge::datagramSize);
    // QUIC packets set the 0x40 fixed bit; the quicPacket case below, every byte 0x41, has it set
    // and is refused.
    EXPECT_EQ(challenge[0] & 0x40, 0) << "must not look like a QUIC packet";
    // destinationId is static and takes no key: it only reads the id a datagram is addressed to,
    // here the listener's.
    auto routed = PathChallenge::destinationId(challenge);
    ASSERT_TRUE(routed.has_value());
    EXPECT_TRUE(std::equal(routed->begin(), routed->end(), listenerId.begin(), listenerId.end()));

    auto accepted = pair.listener.accept(challenge);
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(accepted->kind, Kind::challenge);
    EXPECT_EQ(accepted->data, data);

    auto response = pair.listener.encode(Kind::response, data);
    auto answer = pair.dialler.accept(response);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->kind, Kind::response);
    EXPECT_EQ(answer->data, data);

    // Key{9} differs from key, so its MAC fails even though the id is right.
    PathChallenge otherConnection{PathChallenge::Key{9}, Role::dialler, listenerId};
    Datagram quicPacket(PathChallenge::datagramSize, 0x41);
    // Each entry fails one test: a second copy of the challenge already accepted, lengths one
    // short of or one past datagramSize, one bit flipped in the last byte, inside the data or in
    // the kind byte, a foreign key, the listener's own challenge addressed to the dialler's id, a
    // datagram with the QUIC bit, and an empty one.
    const std::map<std::string, Datagram> ignored{
        {"a replayed challenge", challenge},
        {"a truncated challenge", Datagram(challenge.begin(), challenge.end() - 1)},
        {"a longer challenge",
         [&] {
             auto longer = pair.dialler.encode(Kind::challenge, pair.dialler.nextData());
             longer.push_back(0);
             return longer;
         }()},
        {"a wrong MAC", changed(pair.dialler.encode(Kind::challenge, pair.dialler.nextData()),
                                PathChallenge::datagramSize - 1)},
        {"changed data", changed(pair.dialler.encode(Kind::challenge, pair.dialler.nextData()),
                                 1 + PathChallenge::idLength + 9)},
        {"an unknown kind",
         changed(pair.dialler.encode(Kind::challenge, pair.dialler.nextData()), 0)},
        {"another connection's challenge",
         otherConnection.encode(Kind::challenge, otherConnection.nextData())},
        {"its own challenge sent back",
         pair.listener.encode(Kind::challenge, pair.listener.nextData())},
        {"a QUIC packet", quicPacket},
        {"nothing", {}}};
    // Every case runs against the listener that already accepted challenge, which is what makes
    // the first entry a replay.
    for (const auto& [name, datagram] : ignored) {
        EXPECT_FALSE(pair.listener.accept(datagram).has_value()) << name;
    }
    // The kind byte turned into a response's: the MAC covers it.
    auto asResponse = challenge;
    // Unlike the unknown-kind case this gives a valid kind, so only the MAC can tell it apart from
    // a real response.
    asResponse[0] = static_cast<std::uint8_t>(Kind::response);
    EXPECT_FALSE(pair.listener.accept(asResponse).has_value());
}

TEST(PathChallengeTests, EachChallengeIsAnsweredOnceInAnyOrder) {
    CheckPair pair;
    std::vector<Datagram> challenges;
    // A hundred challenges in the order they were made; none reaches the listener until below.
    for (int i = 0; i < 100; ++i) {
        challenges.push_back(pair.dialler.encode(Kind::challenge, pair.dialler.nextData()));
    }
    // Late and reordered ones within the last 64 still count, once.
    EXPECT_TRUE(pair.listener.accept(challenges[99]).has_value());
    // Challenge 40 comes after 99 was seen, but 99 - 40 = 59 lies inside the last 64, so it still
    // counts.
    EXPECT_TRUE(pair.listener.accept(challenges[40]).has_value());
    EXPECT_TRUE(pair.listener.accept(challenges[98]).has_value());
    // A second copy of each accepted challenge is refused; challenge 10, 99 - 10 = 89 behind the
    // newest, is outside the 64 and refused as well.
    for (int i : {99, 40, 98}) {
        EXPECT_FALSE(pair.listener.accept(challenges[i]).has_value()) << i;
    }
    // Too old to tell from a replay.
    EXPECT_FALSE(pair.listener.accept(challenges[10]).has_value());
    // Responses carry the challenger's data and are judged by its path set.
    auto response = pair.listener.encode(Kind::response, pair.dialler.nextData());
    // The data came straight from nextData and never went out in a challenge, yet accept returns
    // it, so matching a response to a sent challenge is left to PathSet.
    EXPECT_TRUE(pair.dialler.accept(response).has_value());
}

namespace {

// A dialler's path set with two direct candidates and the relay, which carried the handshake.
class PathSetChecks : public ::testing::Test {
protected:
    // Indices follow the order of the adds in the constructor.
    static constexpr std::size_t first = 0, second = 1, relay = 2;
    using Clock = PathSet::Clock;

    PathSetChecks() {
        auto now = Clock::now();
        paths.add(std::make_unique<RecordingPath>(
                      asio::ip::udp::endpoint(asio::ip::make_address("192.0.2.1"), 1), sent[first]),
                  PathSet::Origin::candidate, now);
        paths.add(
            std::make_unique<RecordingPath>(
                asio::ip::udp::endpoint(asio::ip::make_address("192.0.2.2"), 2), sent[second]),
            PathSet::Origin::candidate, now);
        paths.add(std::make_unique<RecordingPath>(std::nullopt, sent[relay]),
                  PathSet::Origin::candidate, now);
        // 100 bytes heard on the relay select it before any check. challengeAll then sends one
        // challenge on each direct candidate and none on the relay, as the first test asserts.
        paths.receivedOn(relay, 100);
        started = Clock::now();
        paths.startChecking(PathChallenge(key, Role::dialler, listenerId), std::nullopt);
        paths.challengeAll(started);
    }

    std::optional<std::size_t> selected() const {
        // snapshots takes a round trip, 0 here, and names each path by its index as a decimal
        // string, which is parsed back.
        for (const auto& path : paths.snapshots(0)) {
            if (path.selected) {
                return std::stoul(path.id);
            }
        }
        return std::nullopt;
    }

    // The peer's answer to the last challenge sent on a path.
    Datagram answerTo(std::size_t index) {
        // The challenge is read back through the peer as it would arrive, so the answer carries
        // the data PathSet chose; if that fails, the EXPECT records it and empty data lets the
        // test run on.
        auto challenge = peer.accept(sent[index].back());
        EXPECT_TRUE(challenge && challenge->kind == Kind::challenge);
        return peer.encode(Kind::response, challenge ? challenge->data : PathChallenge::Data{});
    }

    // What the path set makes of a datagram arriving on a path.
    void arrives(std::size_t index, const Datagram& datagram, Clock::time_point at) {
        // authenticate drops whatever does not come from the peer; only what passes reaches
        // receivedCheck, with the path, the size and the time.
        if (auto message = paths.authenticate(datagram)) {
            paths.receivedCheck(index, *message, datagram.size(), at);
        }
    }

    std::vector<Datagram> sent[3];
    PathSet paths;
    // The listener end of the same connection: same key, addressed to the dialler's id, so it
    // accepts what this path set sends and the other way round.
    PathChallenge peer{key, Role::listener, diallerId};
    Clock::time_point started;
};

} // namespace

TEST_F(PathSetChecks, ADirectPathCountsOnlyOnceItAnsweredAChallengeSentOnIt) {
    ASSERT_EQ(sent[first].size(), 1U);
    ASSERT_EQ(sent[second].size(), 1U);
    EXPECT_TRUE(sent[relay].empty()) << "the relay is never challenged";
    EXPECT_EQ(selected(), relay);

    // QUIC datagrams on a direct path that has not answered: anyone can replay those.
    paths.receivedOn(first, 1200);
    // 1200 bytes on first without a check leave the relay selected.
    EXPECT_EQ(selected(), relay);

    auto answer = answerTo(first);
    PathChallenge otherConnection{PathChallenge::Key{9}, Role::listener, diallerId};
    struct Case {
        const char* name;
        std::size_t arrivesOn;
        Datagram datagram;
        std::chrono::milliseconds after;
    };
    // Each case is wrong in one way: the right answer on the other path, a response to data never
    // challenged, the right answer one millisecond past challengeLifetime, another key, or one
    // byte short. None of them moves the selection.
    for (const auto& c :
         {Case{"on the other path", second, answer, std::chrono::milliseconds(5)},
          Case{"unknown data", first, peer.encode(Kind::response, peer.nextData()),
               std::chrono::milliseconds(5)},
          Case{"stale", first, answer, PathSet::challengeLifetime + std::chrono::milliseconds(1)},
          Case{"another connection's", first,
               otherConnection.encode(Kind::response, PathChallenge::Data{}),
               std::chrono::milliseconds(5)},
          Case{"truncated", first, Datagram(answer.begin(), answer.end() - 1),
               std::chrono::milliseconds(5)}}) {
        arrives(c.arrivesOn, c.datagram, started + c.after);
        EXPECT_EQ(selected(), relay) << c.name;
    }

    // The same answer, 5 ms in, on the path it was challenged on, selects first.
    arrives(first, answer, started + std::chrono::milliseconds(5));
    EXPECT_EQ(selected(), first);
    // Now its QUIC datagrams keep it alive, and the other path still does not count.
    paths.receivedOn(first, 1200);
    paths.receivedOn(second, 1200);
    // Once checked, first stays selected, and second, heard but never checked, does not take over.
    EXPECT_EQ(selected(), first);
}

TEST_F(PathSetChecks, APeersChallengeIsAnsweredOnceOnThePathItCameFrom) {
    auto data = peer.nextData();
    auto challenge = peer.encode(Kind::challenge, data);
    // A challenge from the peer, arriving on second.
    arrives(second, challenge, started);
    ASSERT_EQ(sent[second].size(), 2U); // this side's own challenge, then the answer
    // The answer is read back through peer, so its MAC must verify and its data must match.
    auto response = peer.accept(sent[second][1]);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->kind, Kind::response);
    EXPECT_EQ(response->data, data);

    arrives(second, challenge, started + std::chrono::milliseconds(5)); // a replay
    // The same challenge 5 ms later draws no second answer.
    EXPECT_EQ(sent[second].size(), 2U);
    EXPECT_EQ(sent[first].size(), 1U) << "nothing goes out on the other path";
    // Answering proves nothing about this side's path to the peer.
    EXPECT_EQ(selected(), relay);
}

TEST_F(PathSetChecks, AnAddressThatOnlySentADatagramIsChallengedOnlyWhenItSendsOne) {
    std::vector<Datagram> toSender;
    auto address = asio::ip::udp::endpoint(asio::ip::make_address("203.0.113.9"), 9);
    // A path made from an address the peer sent from rather than one it announced.
    auto sender = paths.add(std::make_unique<RecordingPath>(address, toSender),
                            PathSet::Origin::sender, started);
    ASSERT_TRUE(sender.has_value());
    paths.startProbing(started);
    // A probe a second later challenges first again, its second datagram, and sends nothing to the
    // sender path.
    paths.probe(started + std::chrono::seconds(1));
    EXPECT_EQ(sent[first].size(), 2U);
    EXPECT_TRUE(toSender.empty());

    paths.receivedOn(*sender, 1200);
    // A datagram from that address draws one challenge to it, and the selection stays on the
    // relay.
    EXPECT_EQ(toSender.size(), 1U);
    EXPECT_EQ(selected(), relay);

    // Once the peer announces the address, it is probed like any candidate.
    std::vector<Datagram> unused;
    // Announcing the same address returns the sender's index and keeps its existing path: the new
    // RecordingPath is never used, and the next probe reaches toSender.
    EXPECT_EQ(paths.add(std::make_unique<RecordingPath>(address, unused),
                        PathSet::Origin::candidate, started),
              sender);
    paths.probe(started + std::chrono::seconds(2));
    EXPECT_EQ(toSender.size(), 2U);
    EXPECT_TRUE(unused.empty());
}

TEST_F(PathSetChecks, ANewAddressFindsRoomOnlyInPlaceOfOneThatNeverAnswered) {
    std::vector<Datagram> discarded;
    auto candidate = [&](std::uint16_t port) {
        return std::make_unique<RecordingPath>(
            asio::ip::udp::endpoint(asio::ip::make_address("198.51.100.1"), port), discarded);
    };
    // Two candidates and the relay are there: direct ones fill all but the relay's room.
    for (std::uint16_t port = 1; port <= PathSet::maxPaths - 3; ++port) {
        // With two candidates and the relay already in, maxPaths - 3 more fill every place.
        EXPECT_TRUE(paths.add(candidate(port), PathSet::Origin::candidate, started).has_value())
            << port;
    }
    EXPECT_EQ(paths.snapshots(0).size(), PathSet::maxPaths);
    // A full set turns a sender path away at once.
    EXPECT_FALSE(paths.add(candidate(1000), PathSet::Origin::sender, started).has_value());

    // The first two were challenged at the start; an answer keeps the second.
    arrives(second, answerTo(second), started);
    auto late = started + PathSet::challengeLifetime + std::chrono::milliseconds(1);
    // One millisecond past challengeLifetime, first, challenged at the start and never answered,
    // gives its index to port 1001; second answered and keeps its place.
    EXPECT_EQ(paths.add(candidate(1001), PathSet::Origin::sender, late), first);
    // A second newcomer at the same moment finds no place; the candidates added by the loop were
    // never challenged.
    EXPECT_FALSE(paths.add(candidate(1002), PathSet::Origin::sender, late).has_value());
    EXPECT_EQ(paths.snapshots(0).size(), PathSet::maxPaths);
    // The reused index now leads to the new address.
    EXPECT_EQ(paths.findDirect({asio::ip::make_address("198.51.100.1"), 1001}), first);
}

TEST_F(PathSetChecks, TimedProbesAreDueOnlyWithinTheWindowWhileNoLiveDirectPathCarriesIt) {
    using std::chrono::milliseconds;
    // nextProbe gives the time the next probe is due, or nothing when none is.
    EXPECT_FALSE(paths.nextProbe(started).has_value()) << "no window opened yet";

    paths.startProbing(started);
    // The first timed probe falls probeInterval after the start, the challenges sent by
    // challengeAll counting as the round before it.
    EXPECT_EQ(paths.nextProbe(started), started + PathSet::probeInterval)
        << "each direct candidate was challenged at the start";
    EXPECT_FALSE(paths.nextProbe(started + PathSet::probeWindow).has_value()) << "window over";

    auto answered = started + milliseconds(5);
    arrives(first, answerTo(first), answered);
    ASSERT_EQ(selected(), first);
    // first answered 5 ms in and is selected, so no probe is due while it is live.
    EXPECT_FALSE(paths.nextProbe(answered).has_value()) << "a live direct path carries it";
    // Once nothing has been heard on first for longer than silentAfter, a probe falls due again.
    EXPECT_TRUE(paths.nextProbe(answered + PathSet::silentAfter + milliseconds(1)).has_value())
        << "the direct path went silent";
}
