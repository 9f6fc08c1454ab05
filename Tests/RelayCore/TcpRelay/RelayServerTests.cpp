/*
 * Drives a RelayServer on loopback with plain TCP clients and checks how it pairs connections by
 * the token each sends in a length-prefixed frame, relays bytes both ways, passes closes and
 * half-closes on, and enforces its limits. The fixture starts a relay whose callback appends every
 * span it is handed to a string and a per-value tally under one lock, so tests can compare what
 * crossed or count bytes of one value. Helpers build proven pairs and wait for the relay to catch
 * up through a pair of its own. For the bound on queued bytes, a kernel socket listing separates
 * bytes the kernel holds from bytes the relay still keeps.
 */
#include "KernelTcpSockets.hpp"
#include "RelayCore/TcpRelay/RelayServer.hpp"
#include "Support/DescriptorStarvation.hpp"
#include "Support/RunAwaitable.hpp"
#include "TestSupport/LoopbackConnection.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace RelayCoreTests {
namespace {

using PlatformTests::runAwaitable;

using RelayCore::RelayLimits;
using RelayCore::RelayServer;
using namespace std::chrono_literals;

class RelayServerTest : public ::testing::Test {
protected:
    // Port 0 lets the system choose a free port, which port() reads back. The relay calls the
    // callback from its own side, hence the lock that forwarded() and forwardedCountOf() also
    // take.
    void startRelay(RelayLimits limits = {}) {
        relay_ = std::make_unique<RelayServer>(
            "127.0.0.1", 0,
            [this](std::span<const std::uint8_t> bytes) {
                std::lock_guard guard(forwardedLock_);
                forwarded_.append(bytes.begin(), bytes.end());
                for (const auto byte : bytes) {
                    // The tally lets the stalled-pair test count bytes of one value without
                    // scanning the whole forwarded string.
                    ++forwardedByValue_[byte];
                }
            },
            limits);
        // runAwaitable blocks until start completes, so port() is valid as soon as this returns.
        runAwaitable(relay_->start());
    }

    // Stops the relay, so that a table of cases can start one with other limits.
    void stopRelay() {
        // The null check makes a second call do nothing, such as TearDown's after a case table has
        // already stopped its last relay.
        if (relay_) {
            runAwaitable(relay_->stop());
            relay_.reset();
        }
    }

    void TearDown() override { stopRelay(); }

    // `source` picks the loopback address the client binds, which is what the per-source caps
    // count by. The token frame goes out at once, so the connection waits or pairs from here on.
    std::unique_ptr<LoopbackConnection> connect(std::string_view token,
                                                std::string_view source = "127.0.0.1") {
        auto connection = std::make_unique<LoopbackConnection>(port(), source);
        connection->send(frameOf(token));
        return connection;
    }

    // This dereferences relay_ without a check, so a relay must be running.
    std::uint16_t port() const { return static_cast<std::uint16_t>(relay_->port()); }

    struct Pair {
        std::unique_ptr<LoopbackConnection> first;
        std::unique_ptr<LoopbackConnection> second;
    };
    // Two connections on `token` that the relay has paired: a byte has crossed between them.
    Pair pairedOn(std::string_view token, std::string_view source = "127.0.0.1") {
        auto first = connect(token, source);
        auto second = connect(token, source);
        // Bytes cross only between paired ends, so one byte arriving on the first proves the
        // pairing. If it does not arrive, readText throws after the connection's deadline.
        second->send("x");
        if (first->readText(1) != "x") {
            throw std::runtime_error("the relay did not pair two connections on its token");
        }
        return {std::move(first), std::move(second)};
    }

    // Returns once the relay has handled what was sent before: a pair of its own exchanges a
    // byte through it.
    void settle() {
        // Both ends are destroyed, and so closed, on return, so a later settle() finds no leftover
        // waiter on "settle" to pair with.
        auto first = connect("settle");
        auto second = connect("settle");
        first->send("s");
        second->readText(1);
    }

    std::string forwarded() {
        std::lock_guard guard(forwardedLock_);
        // This returns a copy taken under the lock, so the caller never reads the string while the
        // relay appends.
        return forwarded_;
    }

    // How many of the bytes forwarded so far have this value.
    std::size_t forwardedCountOf(std::uint8_t value) {
        std::lock_guard guard(forwardedLock_);
        // A uint8_t value always indexes inside the 256 entries.
        return forwardedByValue_[value];
    }

    // This is null whenever no relay runs, between stopRelay and the next startRelay.
    std::unique_ptr<RelayServer> relay_;
    std::mutex forwardedLock_;
    std::string forwarded_;
    // The empty braces zero every count before the first forward.
    std::array<std::size_t, 256> forwardedByValue_{};
};

// Bytes the kernel holds on their way from the relay on 127.0.0.1:`port` to its clients: in the
// send queues of the relay's connections and the receive queues of the clients'.
std::size_t bytesInTheKernelFrom(std::uint16_t port) {
    const asio::ip::tcp::endpoint relay{asio::ip::address_v4::loopback(), port};
    std::size_t held = 0;
    for (const auto& socket : TestSupport::kernelTcpSockets()) {
        // Sockets the relay accepted have the listening endpoint as their local end, so their send
        // queues are bytes the relay has handed to the kernel. Client sockets facing the relay add
        // what waits in their receive queues. Bytes still in the relay sockets' receive queues are
        // left out, since the relay has not read, and so not forwarded, them.
        if (socket.established && socket.local == relay) {
            held += socket.sendQueue;
        } else if (socket.established && socket.remote == relay) {
            held += socket.receiveQueue;
        }
    }
    return held;
}

// A pair through the relay whose receiver never reads, and whose sender sends all the relay
// takes without waiting.
class StalledPair {
public:
    // The receiver sends its frame first, so it is the waiting end and the sender pairs with it.
    // Both calls block until done, and the sockets never use the io_context asynchronously.
    StalledPair(std::uint16_t port, std::string_view token, std::uint8_t value)
        : sender_(context_), receiver_(context_), chunk_(64 * 1024, value) {
        const asio::ip::tcp::endpoint relay{asio::ip::address_v4::loopback(), port};
        receiver_.connect(relay);
        asio::write(receiver_, asio::buffer(frameOf(token)));
        sender_.connect(relay);
        asio::write(sender_, asio::buffer(frameOf(token)));
        // Once non-blocking, write_some reports would_block instead of hanging when the receiver's
        // never-read queues and the relay stop taking bytes.
        sender_.non_blocking(true);
    }

    // Sends until the sender's buffer is full; how many bytes that took.
    std::size_t sendWhatFits() {
        std::size_t sent = 0;
        for (;;) {
            std::error_code error;
            // write_some may take only part of the 64 KiB chunk; `count` adds what it did take.
            const std::size_t count = sender_.write_some(asio::buffer(chunk_), error);
            if (error == asio::error::would_block) {
                return sent;
            }
            if (error) {
                throw std::system_error(error);
            }
            sent += count;
        }
    }

private:
    // This is declared before the sockets because they are built from it, so it exists first and
    // is destroyed after them.
    asio::io_context context_;
    asio::ip::tcp::socket sender_;
    asio::ip::tcp::socket receiver_;
    Bytes chunk_;
};

TEST_F(RelayServerTest, ReportsTheSystemChosenPort) {
    startRelay();
    // A nonzero value shows that the relay reports the port the system bound, not the 0 it was
    // asked for.
    EXPECT_NE(relay_->port(), 0);
}

TEST_F(RelayServerTest, RelaysBothWaysAndKeepsTheTokenFrameToItself) {
    startRelay();
    auto first = connect("session-1");
    auto second = connect("session-1");

    first->send("hello");
    EXPECT_EQ(second->readText(5), "hello");
    second->send("world!");
    EXPECT_EQ(first->readText(6), "world!");
    // Neither token frame shows up in the callback. The order "hello" then "world!" holds because
    // the second sends only after reading the first's bytes.
    EXPECT_EQ(forwarded(), "helloworld!");
}

TEST_F(RelayServerTest, AssemblesASplitTokenFrameAndDeliversWhatFollowsItFirst) {
    startRelay();
    auto waiting = connect("split-token");

    // A raw connection is used because connect() would send the whole frame in one write.
    LoopbackConnection partner(port());
    const Bytes frame = frameOf("split-token");
    // "split-token" has 11 bytes, so the frame has 15: the first send is half the length field,
    // and subspan(2, 5) is the rest of it plus "spl".
    partner.send(std::span(frame).first(2));
    partner.send(std::span(frame).subspan(2, 5));
    // Bytes 7 to 15 are the last 8 token bytes, "it-token". Sending them together with "ab" checks
    // that the relay keeps data that shares a read with the end of the frame.
    Bytes restWithData(frame.begin() + 7, frame.end());
    restWithData.insert(restWithData.end(), {'a', 'b'});
    partner.send(restWithData);
    partner.send("cd");

    EXPECT_EQ(waiting->readText(4), "abcd");
}

TEST_F(RelayServerTest, KeepsBytesSentBeforeThePartnerArrivesAndDeliversThemInOrder) {
    startRelay();
    auto early = connect("early");
    early->send("one,");
    early->send("two,");
    auto late = connect("early");
    early->send("three");

    // 13 is 4 + 4 + 5: the two writes the relay held while no partner existed, then the one sent
    // after pairing.
    EXPECT_EQ(late->readText(13), "one,two,three");
}

TEST_F(RelayServerTest, PairsTwoByTwoInArrivalOrder) {
    startRelay();
    auto first = connect("shared");
    auto second = connect("shared");
    // With the same token, the first and second pair, and the third waits alone until the fourth
    // arrives.
    auto third = connect("shared");
    // The third's bytes are sent while it has no partner and must wait to reach the fourth.
    third->send("for the fourth");
    second->send("for the first");
    EXPECT_EQ(first->readText(13), "for the first");

    auto fourth = connect("shared");
    EXPECT_EQ(fourth->readText(14), "for the fourth");
    fourth->send("back");
    EXPECT_EQ(third->readText(4), "back");
}

TEST_F(RelayServerTest, PairsTokensThatDecodeToTheSameText) {
    startRelay();
    const std::vector<std::pair<Bytes, Bytes>> pairs = {
        {{}, {}},         // empty tokens
        {{0xFF}, {0xFE}}, // two different invalid bytes both read as U+FFFD
        {{'a', 0xC3}, {'a', 0x80}},
    };
    // Both connections are destroyed at the end of each row, so a row's tokens never meet a waiter
    // left from an earlier one.
    for (const auto& [firstToken, secondToken] : pairs) {
        LoopbackConnection first(port());
        first.send(frameOf(firstToken));
        LoopbackConnection second(port());
        second.send(frameOf(secondToken));
        first.send("ping");
        EXPECT_EQ(second.readText(4), "ping");
    }
}

TEST_F(RelayServerTest, TokensAreCaseSensitive) {
    startRelay();
    auto lower = connect("token");
    // Both waiters are unpaired at the same time, so a partner reaching the wrong-case waiter
    // would show as a missing byte.
    auto upper = connect("TOKEN");
    auto lowerPartner = connect("token");
    lowerPartner->send("x");
    EXPECT_EQ(lower->readText(1), "x");
    auto upperPartner = connect("TOKEN");
    upperPartner->send("y");
    EXPECT_EQ(upper->readText(1), "y");
}

TEST_F(RelayServerTest, AWaitingConnectionThatClosesFreesItsToken) {
    startRelay();
    auto gone = connect("reused");
    gone->close();

    // If the relay still held the closed waiter, this connection would pair with it, and the
    // partner below would be left waiting instead of reaching it.
    auto waiting = connect("reused");
    auto partner = connect("reused");
    partner->send("still here");
    EXPECT_EQ(waiting->readText(10), "still here");
}

TEST_F(RelayServerTest, AClosingPairLeavesTheNextWaiterOnItsTokenInPlace) {
    startRelay();
    auto [first, second] = pairedOn("busy");
    auto next = connect("busy");
    // This settle() makes sure `next` is registered as a waiter before the pair closes. The second
    // one makes sure both closes are handled before the partner arrives.
    settle();

    first->close();
    second->close();
    settle();
    auto partner = connect("busy");
    partner->send("for the next");
    EXPECT_EQ(next->readText(12), "for the next");
}

TEST_F(RelayServerTest, ClosingOneEndClosesTheOtherAfterWhatWasSent) {
    startRelay();
    auto first = connect("pair");
    auto second = connect("pair");
    second->send("paired?");
    EXPECT_EQ(first->readText(7), "paired?");
    first->send("last words");
    first->close();
    // readUntilClosed only returns once the relay has closed the second, so this checks both that
    // the last bytes came through before the close and that nothing else did.
    EXPECT_EQ(second->readUntilClosed(), bytesOf("last words"));
}

TEST_F(RelayServerTest, PassesAHalfCloseOnAndKeepsTheOtherDirectionOpen) {
    struct Case {
        std::string name;
        // Trace {true, false}: the first sends and shuts down sending. The second reads the
        // first's words until the half-close reaches it, then sends and shuts down. The first then
        // reads the second's words up to the relay's end of sending.
        std::array<bool, 2> stopsFirst; // which ends send, then end their sending before reading
    };
    const std::vector<Case> cases = {
        {"the end that waited stops sending", {true, false}},
        {"the end that arrived second stops sending", {false, true}},
        {"both stop sending before either reads", {true, true}},
    };
    const std::array<std::string, 2> words = {"from the first", "from the second"};
    startRelay();
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The case name doubles as the token, so each case gets its own pair, and that pair closes
        // at the end of the iteration.
        auto [first, second] = pairedOn(testCase.name);
        const std::array<LoopbackConnection*, 2> ends = {first.get(), second.get()};

        for (std::size_t end = 0; end < 2; ++end) {
            if (testCase.stopsFirst[end]) {
                ends[end]->send(words[end]);
                ends[end]->shutdownSending();
            }
        }
        for (std::size_t end = 0; end < 2; ++end) {
            if (!testCase.stopsFirst[end]) {
                EXPECT_EQ(ends[end]->readUntilClosed(), bytesOf(words[1 - end]));
                ends[end]->send(words[end]);
                ends[end]->shutdownSending();
            }
        }
        for (std::size_t end = 0; end < 2; ++end) {
            if (testCase.stopsFirst[end]) {
                EXPECT_EQ(ends[end]->readUntilClosed(), bytesOf(words[1 - end]));
            }
        }
    }
}

TEST_F(RelayServerTest, AnEndThatHasLeftAltogetherTakesItsPartnerWithIt) {
    startRelay();
    auto [first, second] = pairedOn("left");
    first->close();
    // An empty read means the first's close reached the second as an end of stream with no bytes
    // before it.
    EXPECT_TRUE(second->readUntilClosed().empty()) << "the end of the first's sending came through";

    // The first answers what is relayed to it with a reset: the relay then closes the second,
    // so that its sending fails instead of going on for nobody.
    EXPECT_THROW(second->send(Bytes(64 * 1024 * 1024)), std::system_error);
}

TEST_F(RelayServerTest, ClosesConnectionsThatExceedABound) {
    struct Case {
        std::string name;
        RelayLimits limits;
        std::function<void(LoopbackConnection&)> behave;
    };
    // Every case starts and stops its own relay, so one case's limits never reach the next.
    RelayLimits small;
    small.maxTokenBytes = 8;
    small.maxPendingBytes = 16;
    small.tokenTimeout = 100ms;
    small.partnerTimeout = 100ms;
    RelayLimits allPendingSmall;
    allPendingSmall.maxPendingBytesInAll = 16;
    const std::vector<Case> cases = {
        {"token longer than allowed", small,
         [](LoopbackConnection& c) { c.send(frameOf("a-token-of-twenty-bytes")); }},
        {"announced length beyond the bound", small,
         [](LoopbackConnection& c) {
             // An all-0xFF length field announces far more than 8 bytes, so the relay can close on
             // the length alone without waiting for the payload.
             c.send(Bytes{0xFF, 0xFF, 0xFF, 0xFF});
         }},
        {"too much kept for an absent partner", small,
         [](LoopbackConnection& c) {
             c.send(frameOf("t"));
             // Seventeen bytes are one more than small.maxPendingBytes of 16 kept for a partner
             // that has not come.
             c.send(std::string(17, 'x'));
         }},
        {"more kept for absent partners than all connections may hold", allPendingSmall,
         [](LoopbackConnection& c) {
             c.send(frameOf("t"));
             c.send(std::string(17, 'x'));
         }},
        {"token frame never completes", small, [](LoopbackConnection& c) { c.send("\0\0"); }},
        {"partner never arrives", small, [](LoopbackConnection& c) { c.send(frameOf("alone")); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        startRelay(testCase.limits);
        LoopbackConnection connection(port());
        testCase.behave(connection);
        // Each timeout is 100 ms, far inside the connection's 10 s read deadline, so an empty read
        // here means the relay closed the connection before relaying anything.
        EXPECT_TRUE(connection.readUntilClosed().empty());
        stopRelay();
    }
}

TEST_F(RelayServerTest, ClosesAPairOnceNoByteHasCrossedForItsIdleTime) {
    RelayLimits limits;
    limits.idleTimeout = 300ms;
    startRelay(limits);
    auto [first, second] = pairedOn("idle");

    // Bytes either way, for several idle times, keep the pair open.
    const auto busyUntil = std::chrono::steady_clock::now() + 3 * limits.idleTimeout;
    // Rounds alternate direction and run for three idle times, 900 ms, so a pair that is closed on
    // a timer from pairing, rather than on silence, would fail an ASSERT here.
    for (int round = 0; std::chrono::steady_clock::now() < busyUntil; ++round) {
        auto& from = round % 2 == 0 ? *first : *second;
        auto& to = round % 2 == 0 ? *second : *first;
        from.send("b");
        ASSERT_EQ(to.readText(1), "b");
    }
    // After the loop nothing is sent, so both ends must be closed within 300 ms of the last byte,
    // well inside the 10 s deadline.
    EXPECT_TRUE(first->readUntilClosed().empty());
    EXPECT_TRUE(second->readUntilClosed().empty());
}

TEST_F(RelayServerTest, BytesKeptForAbsentPartnersCountAgainstOneBoundForAll) {
    RelayLimits limits;
    limits.maxPendingBytesInAll = 32;
    startRelay(limits);
    auto first = connect("first");
    first->send(std::string(20, 'a'));
    // The settle() makes the relay count the first's 20 bytes before the second's arrive: 20 + 20
    // = 40, over the 32 allowed, so the second is the one closed.
    settle();
    auto second = connect("second");
    second->send(std::string(20, 'b'));
    EXPECT_TRUE(second->readUntilClosed().empty()) << "40 bytes kept where 32 are allowed";

    auto partner = connect("first");
    // The first's bytes survive the second's rejection and reach its partner whole.
    EXPECT_EQ(partner->readText(20), std::string(20, 'a'));
}

TEST_F(RelayServerTest, CapsUnpairedConnectionsInAllAndPerSource) {
    struct Case {
        std::string name;
        std::vector<std::string_view> waiting; // sources of connections that wait, in order
        std::string_view next;                 // source of one more, which pairs with the first
        bool admitted;
    };
    // At most 4 unpaired connections in all, 2 from one source.
    const std::vector<Case> cases = {
        {"a source under its cap", {"127.0.0.2"}, "127.0.0.2", true},
        {"a source at its cap", {"127.0.0.2", "127.0.0.2"}, "127.0.0.2", false},
        {"another source while one is at its cap", {"127.0.0.2", "127.0.0.2"}, "127.0.0.3", true},
        {"all sources together at the cap",
         {"127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.3"},
         "127.0.0.4",
         false},
    };
    RelayLimits limits;
    limits.maxUnpairedConnections = 4;
    limits.maxUnpairedPerSource = 2;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        startRelay(limits);
        std::vector<std::unique_ptr<LoopbackConnection>> waiting;
        for (std::size_t index = 0; index < testCase.waiting.size(); ++index) {
            waiting.push_back(
                std::make_unique<LoopbackConnection>(port(), testCase.waiting[index]));
            // Each waiter has its own token, so none of them pair with each other. Only `next`, on
            // "waiting-0", can pair, and only with the first.
            waiting.back()->send(frameOf("waiting-" + std::to_string(index)));
        }
        LoopbackConnection next(port(), testCase.next);
        // A rejected `next` is closed with nothing read. An admitted one pairs with the first
        // waiter.
        next.send(frameOf("waiting-0"));
        if (testCase.admitted) {
            next.send("paired");
            EXPECT_EQ(waiting.front()->readText(6), "paired");
        } else {
            EXPECT_TRUE(next.readUntilClosed().empty());
        }
        stopRelay();
    }
}

TEST_F(RelayServerTest, APairGivesBackItsPlacesAmongTheUnpaired) {
    RelayLimits limits;
    limits.maxUnpairedConnections = 2;
    limits.maxUnpairedPerSource = 2;
    startRelay(limits);
    // With both caps at 2, each round's second connection is admitted only if the places of
    // earlier rounds' connections, closed at the end of each iteration, were given back.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::string token = "round-" + std::to_string(round);
        auto first = std::make_unique<LoopbackConnection>(port(), "127.0.0.2");
        first->send(frameOf(token));
        auto second = std::make_unique<LoopbackConnection>(port(), "127.0.0.2");
        second->send(frameOf(token));
        second->send("x");
        ASSERT_EQ(first->readText(1), "x");
    }
}

TEST_F(RelayServerTest, CountsPairedConnectionsAgainstItsCapsInAllAndPerSource) {
    struct Case {
        std::string name;
        std::vector<std::string_view> pairs; // the source of each pair that holds its places
        std::string_view next;               // the source of one more pair
        bool admitted;
    };
    // At most 6 connections in all, 4 from one source, whether paired or not.
    const std::vector<Case> cases = {
        {"a source under its cap", {"127.0.0.2"}, "127.0.0.2", true},
        {"a source whose pairs fill its cap", {"127.0.0.2", "127.0.0.2"}, "127.0.0.2", false},
        {"another source while one is at its cap", {"127.0.0.2", "127.0.0.2"}, "127.0.0.3", true},
        {"pairs of all sources together at the cap",
         {"127.0.0.2", "127.0.0.3", "127.0.0.4"},
         "127.0.0.5",
         false},
    };
    RelayLimits limits;
    limits.maxConnections = 6;
    limits.maxConnectionsPerSource = 4;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        startRelay(limits);
        std::vector<Pair> pairs;
        for (std::size_t index = 0; index < testCase.pairs.size(); ++index) {
            pairs.push_back(pairedOn("pair-" + std::to_string(index), testCase.pairs[index]));
        }
        LoopbackConnection next(port(), testCase.next);
        next.send(frameOf("next"));
        if (testCase.admitted) {
            LoopbackConnection partner(port(), testCase.next);
            partner.send(frameOf("next"));
            partner.send("paired");
            EXPECT_EQ(next.readText(6), "paired");
        } else {
            EXPECT_TRUE(next.readUntilClosed().empty());
        }
        stopRelay();
    }
}

TEST_F(RelayServerTest, AClosedPairGivesBackItsPlaces) {
    RelayLimits limits;
    limits.maxConnectionsPerSource = 2;
    startRelay(limits);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // With maxConnectionsPerSource at 2, one pair fills the source, so rounds 1 and 2 pair
        // only if the relay freed the previous pair's places when it closed it.
        auto [first, second] = pairedOn("round-" + std::to_string(round), "127.0.0.2");
        // Once both ends have seen the relay end its sending after theirs, it has closed both.
        first->shutdownSending();
        second->shutdownSending();
        EXPECT_TRUE(first->readUntilClosed().empty());
        EXPECT_TRUE(second->readUntilClosed().empty());
    }
}

TEST_F(RelayServerTest, ASlowReaderPausesItsPartnerWithoutLosingBytes) {
    RelayLimits limits;
    limits.maxQueuedBytes = 16 * 1024;
    startRelay(limits);
    auto sender = connect("bulk");
    auto receiver = connect("bulk");

    Bytes payload(4 * 1024 * 1024);
    for (std::size_t index = 0; index < payload.size(); ++index) {
        // The bytes vary along the payload, so a lost, doubled or reordered stretch makes the
        // comparison fail.
        payload[index] = static_cast<std::uint8_t>(index * 31 + index / 4096);
    }
    // The send blocks whenever the relay pauses it at the 16 KiB queue bound, so it runs on its
    // own thread while this thread reads. Each thread uses its own connection and io_context.
    std::thread writer([&] { sender->send(payload); });
    const Bytes received = receiver->read(payload.size());
    writer.join();
    // EXPECT_TRUE on == reports a failure without printing the 4 MiB payloads, as EXPECT_EQ would.
    EXPECT_TRUE(received == payload);
}

TEST_F(RelayServerTest, StalledPairsQueueNoMoreThanTheBoundForAllWhileAnotherPairFlows) {
    RelayLimits limits;
    limits.maxQueuedBytes = 8 * 1024 * 1024; // one queue alone could take all that is sent
    limits.maxQueuedBytesInAll = 256 * 1024;
    startRelay(limits);
    constexpr std::uint8_t stalledValue = 0xEE;
    std::vector<std::unique_ptr<StalledPair>> stalled;
    for (int index = 0; index < 2; ++index) {
        stalled.push_back(std::make_unique<StalledPair>(port(), "stalled-" + std::to_string(index),
                                                        stalledValue));
    }
    auto [flowingSender, flowingReceiver] = pairedOn("flowing");
    Bytes piece(16 * 1024);
    for (std::size_t index = 0; index < piece.size(); ++index) {
        // Values run from 0 to 198, never 0xEE (238), so forwardedCountOf(stalledValue) counts
        // stalled bytes only.
        piece[index] = static_cast<std::uint8_t>(index % 199); // never the stalled pairs' value
    }

    // Until the relay has stopped reading the stalled senders: neither they nor it move a byte
    // while the other pair relays a piece, three times in turn.
    const auto guard = std::chrono::steady_clock::now() + 60s;
    std::size_t forwarded = 0;
    for (int unchanged = 0; unchanged < 3;) {
        ASSERT_LT(std::chrono::steady_clock::now(), guard) << "the stalled pairs never settled";
        std::size_t sent = 0;
        for (auto& pair : stalled) {
            sent += pair->sendWhatFits();
        }
        // Relaying a piece each round shows the flowing pair keeps moving while the stalled ones
        // are held.
        flowingSender->send(piece);
        ASSERT_TRUE(flowingReceiver->read(piece.size()) == piece);
        const std::size_t now = forwardedCountOf(stalledValue);
        // A round counts only when no stalled sender could add a byte and the forwarded count held
        // still. Any movement resets the count to 0, so three quiet rounds in a row are needed.
        unchanged = sent == 0 && now == forwarded ? unchanged + 1 : 0;
        forwarded = now;
    }
    // What the relay has forwarded to the stalled receivers and the kernel does not hold: the
    // bound for all, and for each stalled pair at most one read beyond it.
    const std::size_t queued = forwarded - bytesInTheKernelFrom(port());
    // The allowance is 256 KiB plus 2 × 64 KiB, 393216 bytes in all.
    EXPECT_LE(queued, limits.maxQueuedBytesInAll + stalled.size() * 64 * 1024);
}

TEST_F(RelayServerTest, StartFailsWhenThePortIsTaken) {
    startRelay();
    // This relay binds the port the first already listens on, and its start must throw rather than
    // share it.
    RelayServer second("127.0.0.1", relay_->port());
    EXPECT_THROW(runAwaitable(second.start()), std::system_error);
}

TEST(RelayServerStarvation, OutOfDescriptorsItIdlesAndPairsOnceSomeAreFree) {
    TestSupport::StarvedServer server([] {
        auto relay = std::make_shared<RelayServer>("127.0.0.1", 0);
        runAwaitable(relay->start());
        return TestSupport::StarvedServer::RunningServer{static_cast<std::uint16_t>(relay->port()),
                                                         relay};
    });
    // Kept open: their end is handled once descriptors are free again.
    LoopbackConnection first(server.port());
    LoopbackConnection second(server.port());
    first.send(frameOf("before"));
    second.send(frameOf("before"));
    first.send("paired");
    ASSERT_EQ(second.readText(6), "paired") << "served before starving";

    server.starve();
    LoopbackConnection waiting(server.port()); // its accept fails for want of a descriptor
    waiting.send(frameOf("starved"));
    // Less than 300 ms of CPU time in a second shows the relay does not retry accept in a tight
    // loop while it fails.
    EXPECT_LT(server.cpuTimeOver(1s), 300ms) << "the accept loop spins while accept() fails";

    server.feed();
    LoopbackConnection partner(server.port());
    partner.send(frameOf("starved"));
    // These bytes were sent before the partner connected, so they test that the waiting connection
    // got in once descriptors were free, not just the partner.
    waiting.send("hello");
    EXPECT_EQ(partner.readText(5), "hello");
}

} // namespace
} // namespace RelayCoreTests
