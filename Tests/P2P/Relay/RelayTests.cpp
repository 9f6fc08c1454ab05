/*
 * Runs endpoints, relay clients and raw sockets against a real DatagramRelay on loopback.
 * Coroutines are driven to completion on a background loop through EventLoopThread::run. The
 * P2PRelayTests fixture starts one relay and puts a CandidateFilter in front of its TCP listener
 * for endpoints that must stay on the relay. It also offers helpers to bind online endpoints and
 * to open a connection whose listener side answers each request upper-cased. Path tests poll
 * pathSnapshots to see which path is selected. RelayHubTests speak the relay's framing directly to
 * check its hello, limits and timeouts, and CandidateMessageTests check candidate encoding and
 * parsing.
 */
#include "CandidateFilter.hpp"
#include "LoopbackPair.hpp"
#include "P2P/Address/EndpointTicket.hpp"
#include "P2P/Endpoint/Endpoint.hpp"
#include "P2P/Quic/PathChallenge.hpp"
#include "P2P/Relay/CandidateMessage.hpp"
#include "P2P/Relay/DatagramRelay.hpp"
#include "P2P/Relay/RelayClient.hpp"
#include "P2P/Relay/RelayLink.hpp"
#include "P2P/TransportError.hpp"
#include "StreamExchange.hpp"
#include "Support/EventLoopThread.hpp"
#include "UdpForwarder.hpp"

#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <optional>

using namespace P2P;
using Kind = TransportError::Kind;

namespace {

// The access token the relay is configured with and that clients present by default; a missing or
// different token is refused.
constexpr const char* relayToken = "3f1c0a9e5b7d2468ace13579bdf02468ace13579bdf02468";

// Port 0 lets the system pick free ports. restartRelay passes the ports the first relay got, so
// clients can reconnect to the same URL and QUIC port.
DatagramRelayOptions loopbackRelay(std::uint16_t tcpPort = 0, std::uint16_t quicPort = 0) {
    DatagramRelayOptions options;
    options.listenAddresses = {{asio::ip::make_address("127.0.0.1"), tcpPort}};
    options.quicPort = quicPort;
    options.accessToken = relayToken;
    return options;
}

class P2PRelayTests : public ::testing::Test {
protected:
    TestSupport::EventLoopThread runner;
    // Kept in an optional so tests can destroy the relay and rebuild it in place. Members
    // initialise in declaration order, so relay must stay above the ports, URLs and filter that
    // read from it.
    std::optional<DatagramRelay> relay{std::in_place, loopbackRelay()};
    std::uint16_t tcpPort = relay->listenEndpoints().at(0).port();
    std::uint16_t quicPort = relay->quicEndpoints().at(0).port();
    std::string relayUrl = "http://127.0.0.1:" + std::to_string(tcpPort);
    // Forwards to the relay's TCP listener from a port of its own. Endpoints whose relay URL names
    // this port are the ones kept off direct paths.
    CandidateFilter candidateFilter{runner.context(), relay->listenEndpoints().at(0)};
    std::string filteredRelayUrl = "http://127.0.0.1:" + std::to_string(candidateFilter.port());

    // The token defaults to the valid relayToken; nullopt or another string builds the configs
    // used to test refusal.
    RelayConfig relayConfig(std::optional<std::string> token = relayToken) {
        return {relayUrl, quicPort, std::move(token)};
    }

    // Loopback endpoint options whose relay map holds only the given URL, with the relay's QUIC
    // port and the valid token.
    EndpointOptions relayedOptions(const std::string& url) {
        auto options = loopbackOptions();
        RelayMap map;
        map.insert({url, quicPort, relayToken});
        options.relayMode = RelayMode::custom(map);
        return options;
    }
    EndpointOptions relayedOptions() { return relayedOptions(relayUrl); }

    // An endpoint connected to its home relay.
    Endpoint onlineEndpoint(const std::string& url) {
        // online() is run to completion before returning, so the endpoint already has a link to
        // its home relay.
        auto endpoint = Endpoint::bind(relayedOptions(url));
        runner.run(endpoint.online());
        return endpoint;
    }
    Endpoint onlineEndpoint() { return onlineEndpoint(relayUrl); }
    // An endpoint whose relay never passes on its direct addresses, so that endpoints on
    // this machine stay on the relay unless a ticket gives them a direct address.
    Endpoint relayOnlyEndpoint() { return onlineEndpoint(filteredRelayUrl); }

    // The old relay is destroyed first, freeing its ports before the new one binds the same TCP
    // and QUIC ports.
    void restartRelay() {
        relay.reset();
        relay.emplace(loopbackRelay(tcpPort, quicPort));
    }

    // The failure of one connection attempt to the relay.
    std::optional<TransportError> linkFailure(RelayConfig config) {
        // Connects once with a fresh key and returns the TransportError raised by the relay's
        // refusal. If the link opens, it is closed and a runtime_error is thrown, so an accepted
        // token fails the caller instead of returning no error.
        return runner.run([&]() -> asio::awaitable<std::optional<TransportError>> {
            asio::ssl::context tls(asio::ssl::context::tls_client);
            try {
                auto link = co_await RelayLink::connect(co_await asio::this_coro::executor, config,
                                                        SecretKey::generate(), tls,
                                                        std::chrono::seconds(5));
                link->close();
            } catch (const TransportError& error) {
                co_return error;
            }
            throw std::runtime_error("the relay let the endpoint in");
        }());
    }
};

// Waits for the listener's next incoming connection, accepts it and awaits its handshake. An empty
// result from accept makes this throw.
asio::awaitable<Connection> acceptOne(Endpoint& listener) {
    auto incoming = co_await listener.accept();
    if (!incoming) {
        throw std::runtime_error("the listener yielded no connection");
    }
    auto connecting = co_await incoming->accept();
    co_return co_await connecting.complete();
}

// A connection from `dialler` to `listener` at `address`, both of its ends; the listener's end
// answers `requests` requests with their upper-case form.
struct AnsweringConnection {
    Connection dialled;
    Connection accepted;
};

// Dials, then accepts on the listener. The upper-casing answerer is spawned detached on the same
// executor, so it serves requests while the caller goes on with its exchanges.
asio::awaitable<AnsweringConnection> connectAnswering(Endpoint& dialler, Endpoint& listener,
                                                      EndpointAddress address, int requests) {
    auto dialled = co_await dialler.connect(std::move(address), testProtocol);
    auto accepted = co_await acceptOne(listener);
    asio::co_spawn(co_await asio::this_coro::executor, answerUppercase(accepted, requests),
                   asio::detached);
    co_return AnsweringConnection{std::move(dialled), std::move(accepted)};
}

// Whether the connection moves to a direct path within a generous limit. Path changes raise
// no event, so this looks at the snapshots now and then.
asio::awaitable<bool> directPathSelected(const Connection& connection) {
    // Polls up to 1000 times every 20 ms, about 20 seconds in all. It returns true as soon as any
    // selected path is not a relay path.
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        auto paths = connection.pathSnapshots();
        if (std::any_of(paths.begin(), paths.end(),
                        [](const PathSnapshot& path) { return path.selected && !path.isRelay; })) {
            co_return true;
        }
        timer.expires_after(std::chrono::milliseconds(20));
        co_await timer.async_wait(asio::use_awaitable);
    }
    co_return false;
}

// The first snapshot marked selected, or an empty optional when none is.
std::optional<PathSnapshot> selectedPath(const std::vector<PathSnapshot>& paths) {
    auto found = std::find_if(paths.begin(), paths.end(), [](auto& p) { return p.selected; });
    return found == paths.end() ? std::optional<PathSnapshot>() : *found;
}

// Requires exactly one path, selected, the relay at `url` and not an IP path. It must have
// received packets, so traffic really went through it; ASSERT_EQ stops here if there are more or
// fewer paths.
void expectOnlyTheRelaySelected(const std::vector<PathSnapshot>& paths, const std::string& url) {
    ASSERT_EQ(paths.size(), 1U);
    EXPECT_TRUE(paths[0].selected);
    EXPECT_TRUE(paths[0].isRelay);
    EXPECT_FALSE(paths[0].isIp);
    EXPECT_EQ(paths[0].remoteAddress, url);
    EXPECT_GT(paths[0].stats.packetsReceived, 0U);
}

} // namespace

TEST_F(P2PRelayTests, EndpointsWithoutDirectPathsTalkThroughTheRelay) {
    // Both ends use the filtered relay URL, so neither can learn the other's direct addresses
    // through the relay.
    auto listener = relayOnlyEndpoint();
    auto dialler = relayOnlyEndpoint();

    auto address = listener.address();
    EXPECT_EQ(address.relayUrl, filteredRelayUrl);
    // The ticket carries the home relay; the test withholds every direct address.
    auto ticket = EndpointTicket(address.withDirectAddresses({})).toString();
    runner.run([&]() -> asio::awaitable<void> {
        auto [dialled, accepted] = co_await connectAnswering(
            dialler, listener, EndpointTicket::parse(ticket).address(), 2);
        EXPECT_EQ(accepted.remoteId(), dialler.id());
        EXPECT_EQ(co_await exchange(dialled, "through the relay"), "THROUGH THE RELAY");
        // A 200,000-byte request checks that the relay carries a long stream, not just short
        // messages.
        EXPECT_EQ(co_await exchange(dialled, std::string(200'000, 'r')), std::string(200'000, 'R'));
        expectOnlyTheRelaySelected(dialled.pathSnapshots(), filteredRelayUrl);
        expectOnlyTheRelaySelected(accepted.pathSnapshots(), filteredRelayUrl);
    }());
}

TEST_F(P2PRelayTests, ADirectPathTakesOverFromTheRelay) {
    auto listener = onlineEndpoint();
    auto dialler = onlineEndpoint();
    // The dialler gets the listener's address as rewritten by onLoopback; the selected path is
    // then expected to be direct to a loopback address.
    auto address = onLoopback(listener.address());
    runner.run([&]() -> asio::awaitable<void> {
        auto [dialled, accepted] = co_await connectAnswering(dialler, listener, address, 1);
        EXPECT_EQ(co_await exchange(dialled, "direct"), "DIRECT");
        auto paths = dialled.pathSnapshots();
        // Only the selected path is checked; other paths, such as the relay, may still be listed.
        auto selected =
            std::find_if(paths.begin(), paths.end(), [](auto& p) { return p.selected; });
        EXPECT_NE(selected, paths.end());
        if (selected != paths.end()) {
            EXPECT_FALSE(selected->isRelay);
            EXPECT_TRUE(selected->remoteAddress.starts_with("127.0.0.1:"));
        }
    }());
}

TEST_F(P2PRelayTests, CandidatesSentThroughTheRelayOpenADirectPath) {
    auto listener = onlineEndpoint();
    auto dialler = onlineEndpoint();
    // Neither side starts with a direct address of the other: the dialler's ticket names
    // only the relay, and the listener never learns the dialler's from the handshake.
    auto address = listener.address().withDirectAddresses({});
    runner.run([&]() -> asio::awaitable<void> {
        auto [dialled, accepted] = co_await connectAnswering(dialler, listener, address, 1);
        // Each end keeps its own path choice, so both connections must be seen moving to a direct
        // path.
        EXPECT_TRUE(co_await directPathSelected(dialled));
        EXPECT_TRUE(co_await directPathSelected(accepted));
        EXPECT_EQ(co_await exchange(dialled, "direct after all"), "DIRECT AFTER ALL");
    }());
}

TEST_F(P2PRelayTests, TheRelayTakesOverWhenTheDirectPathDies) {
    auto listener = relayOnlyEndpoint();
    auto dialler = relayOnlyEndpoint();
    // The only direct route to the listener goes through a UDP forwarder, so stop() can cut it
    // while the relay stays up.
    UdpForwarder directPath(runner.context(), onLoopback(listener.address()).directAddresses[0]);
    auto address = listener.address().withDirectAddresses({directPath.front()});
    runner.run([&]() -> asio::awaitable<void> {
        auto [dialled, accepted] = co_await connectAnswering(dialler, listener, address, 2);
        EXPECT_EQ(co_await exchange(dialled, "direct"), "DIRECT");
        auto before = selectedPath(dialled.pathSnapshots());
        EXPECT_TRUE(before && !before->isRelay);

        // After the forwarder stops, the next exchange can only succeed over the relay, and both
        // ends must then report the relay as selected.
        directPath.stop();
        EXPECT_EQ(co_await exchange(dialled, "relay"), "RELAY");
        auto after = selectedPath(dialled.pathSnapshots());
        EXPECT_TRUE(after && after->isRelay);
        auto listenerSide = selectedPath(accepted.pathSnapshots());
        EXPECT_TRUE(listenerSide && listenerSide->isRelay);
    }());
}

// Whoever saw the connection's datagrams can send them again from an address of their own.
// QUIC drops them as duplicates, and the listener asks the new address to answer a
// challenge, which only the dialler can: the connection stays on the relay.
TEST_F(P2PRelayTests, AReplayedDatagramNeverTakesTheConnectionToTheSendersAddress) {
    auto listener = relayOnlyEndpoint();
    auto dialler = relayOnlyEndpoint();
    auto listenerDirect = onLoopback(listener.address()).directAddresses[0];
    UdpForwarder directPath(runner.context(), listenerDirect);
    auto address = listener.address().withDirectAddresses({directPath.front()});
    runner.run([&]() -> asio::awaitable<void> {
        auto executor = co_await asio::this_coro::executor;
        auto [dialled, accepted] = co_await connectAnswering(dialler, listener, address, 3);
        EXPECT_EQ(co_await exchange(dialled, "direct"), "DIRECT");
        // What an eavesdropper on the direct path saw, before the path died.
        auto captured = directPath.forwarded();
        directPath.stop();
        EXPECT_EQ(co_await exchange(dialled, "relay"), "RELAY");

        // A socket on a loopback port of its own that resends captured datagrams; its address
        // string is the one the listener would list as a new path.
        asio::ip::udp::socket attacker(executor, {asio::ip::make_address("127.0.0.1"), 0});
        auto attackerAddress = "127.0.0.1:" + std::to_string(attacker.local_endpoint().port());
        // Sends every captured datagram, in capture order, straight to the listener's own direct
        // address, past the stopped forwarder.
        auto replay = [&]() -> asio::awaitable<void> {
            for (const auto& datagram : captured) {
                co_await attacker.async_send_to(asio::buffer(datagram), listenerDirect,
                                                asio::use_awaitable);
            }
        };
        // The replaying address must appear as a path that has received packets yet is not
        // selected, while the selected path stays the relay.
        auto expectOnTheRelay = [&](const char* when) {
            auto paths = accepted.pathSnapshots();
            auto attackerPath = std::find_if(paths.begin(), paths.end(), [&](auto& p) {
                return p.remoteAddress == attackerAddress;
            });
            EXPECT_NE(attackerPath, paths.end()) << when << ": the replay never arrived";
            if (attackerPath != paths.end()) {
                EXPECT_FALSE(attackerPath->selected) << when;
                EXPECT_GT(attackerPath->stats.packetsReceived, 0U) << when;
            }
            auto selected = selectedPath(paths);
            EXPECT_TRUE(selected && selected->isRelay) << when;
        };

        co_await replay();
        // The listener's first datagram to the attacker is a challenge.
        std::vector<std::uint8_t> received(65536);
        asio::ip::udp::endpoint from;
        auto size =
            co_await attacker.async_receive_from(asio::buffer(received), from, asio::use_awaitable);
        EXPECT_EQ(from, listenerDirect);
        // The reply must be exactly PathChallenge::datagramSize bytes and begin with the challenge
        // kind byte.
        EXPECT_EQ(size, PathChallenge::datagramSize);
        EXPECT_EQ(received[0], static_cast<std::uint8_t>(PathChallenge::Kind::challenge));
        expectOnTheRelay("after the replay");

        // Sending the challenge back and replaying everything again is all it can do.
        co_await attacker.async_send_to(asio::buffer(received.data(), size), listenerDirect,
                                        asio::use_awaitable);
        co_await replay();
        EXPECT_EQ(co_await exchange(dialled, "still the relay"), "STILL THE RELAY");
        expectOnTheRelay("after another exchange");
    }());
}

TEST_F(P2PRelayTests, TheRelayEnforcesItsAccessToken) {
    struct Case {
        std::optional<std::string> token;
        const char* reason;
    };
    // Three refusals: no token, a wrong token, and the right token with one character added. Each
    // must fail as accessRefused with its reason in the message.
    for (const auto& [token, reason] :
         {Case{std::nullopt, "access token required"},
          Case{std::string(48, '0'), "wrong access token"},
          Case{std::string(relayToken) + "0", "wrong access token"}}) {
        auto error = linkFailure(relayConfig(token));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), Kind::accessRefused) << error->what();
        EXPECT_NE(std::string(error->what()).find(reason), std::string::npos) << error->what();
    }
}

TEST_F(P2PRelayTests, AnEndpointRefusedByItsRelayNeverComesOnline) {
    // The map now holds only a refused token, so the endpoint never gets a home relay and its
    // address carries no relay URL.
    auto options = relayedOptions();
    RelayMap map;
    map.insert(relayConfig("not the token"));
    options.relayMode = RelayMode::custom(map);
    auto endpoint = Endpoint::bind(options);
    EXPECT_FALSE(endpoint.address().relayUrl.has_value());
    // online() is abandoned by closing the endpoint, which ends the wait with an error.
    auto waiting = asio::co_spawn(runner.context(), endpoint.online(), asio::use_future);
    endpoint.close();
    EXPECT_THROW(waiting.get(), TransportError);
}

TEST_F(P2PRelayTests, TheRelayReportsTheAddressItSeesOnItsUdpPort) {
    runner.run([&]() -> asio::awaitable<void> {
        asio::ip::udp::socket socket(co_await asio::this_coro::executor,
                                     {asio::ip::make_address("127.0.0.1"), 0});
        // The request marker is copied into a zero-filled buffer of minimumRequestBytes. The
        // answer must parse to the IP and port the relay saw the socket send from.
        std::vector<std::uint8_t> probe(RelayProbe::minimumRequestBytes, 0);
        std::copy(RelayProbe::request.begin(), RelayProbe::request.end(), probe.begin());
        co_await socket.async_send_to(asio::buffer(probe), relay->quicEndpoints().at(0),
                                      asio::use_awaitable);
        std::vector<std::uint8_t> answer(1500);
        auto received = co_await socket.async_receive(asio::buffer(answer), asio::use_awaitable);
        answer.resize(received);
        EXPECT_EQ(RelayProbe::parseAnswer(answer),
                  "127.0.0.1:" + std::to_string(socket.local_endpoint().port()));
    }());
}

TEST_F(P2PRelayTests, ARelayRestartIsSurvived) {
    auto listener = relayOnlyEndpoint();
    auto dialler = relayOnlyEndpoint();
    auto address = listener.address().withDirectAddresses({});
    runner.run([&]() -> asio::awaitable<void> {
        auto [dialled, accepted] = co_await connectAnswering(dialler, listener, address, 2);
        EXPECT_EQ(co_await exchange(dialled, "before"), "BEFORE");
        // The relay is rebuilt on the same ports while the connection stays open. Both endpoints'
        // online() is awaited so each has relinked before the next exchange.
        restartRelay();
        co_await listener.online();
        co_await dialler.online();
        EXPECT_EQ(co_await exchange(dialled, "after"), "AFTER");
        expectOnlyTheRelaySelected(dialled.pathSnapshots(), filteredRelayUrl);
    }());
}

TEST_F(P2PRelayTests, LosingTheRelayThatIsTheOnlyPathFailsAtOnceSayingWhy) {
    auto listener = relayOnlyEndpoint();
    auto dialler = relayOnlyEndpoint();
    auto address = listener.address().withDirectAddresses({});
    runner.run([&]() -> asio::awaitable<void> {
        auto [dialled, accepted] = co_await connectAnswering(dialler, listener, address, 1);
        EXPECT_EQ(co_await exchange(dialled, "before"), "BEFORE");
        // Destroying the relay and closing the filter removes the only path this connection had.
        relay.reset();
        candidateFilter.close();

        // The connection that only the relay carried ends, naming the relay, without waiting
        // for its idle time to pass.
        try {
            co_await dialled.acceptBi();
            ADD_FAILURE() << "the connection lived on";
        } catch (const TransportError& error) {
            EXPECT_EQ(error.kind(), Kind::noPath) << error.what();
            EXPECT_NE(std::string(error.what()).find(filteredRelayUrl), std::string::npos)
                << error.what();
        }

        // A new dial with no way to the peer fails within its grace for direct addresses,
        // long before its handshake time limit, and says why.
        auto options = relayedOptions(filteredRelayUrl);
        // A long handshake limit means a quick failure can only come from the missing path, which
        // must be reported as noPath naming the relay URL.
        options.handshakeTimeout = std::chrono::seconds(30);
        auto late = Endpoint::bind(options);
        try {
            co_await late.connect(address, testProtocol);
            ADD_FAILURE() << "connected without a relay";
        } catch (const TransportError& error) {
            EXPECT_EQ(error.kind(), Kind::noPath) << error.what();
            EXPECT_NE(std::string(error.what()).find(filteredRelayUrl), std::string::npos)
                << error.what();
        }
        late.close();
    }());
}

TEST_F(P2PRelayTests, AnAddressFromBeforeTheKeyChangedFailsSayingSo) {
    // The endpoint now answers under a new key; its old address names the old one.
    auto listener = relayOnlyEndpoint();
    // A fresh key the listener never held. The address keeps the listener's relay but claims the
    // old key's id and access secret, so the dial must fail as peerNotFound saying the address is
    // out of date.
    auto oldKey = SecretKey::generate();
    auto outdated = listener.address().withDirectAddresses({});
    outdated.id = oldKey.publicKey();
    outdated.accessSecret = oldKey.accessSecret();

    auto options = relayedOptions(filteredRelayUrl);
    options.handshakeTimeout = std::chrono::seconds(30);
    auto dialler = Endpoint::bind(options);
    runner.run([&]() -> asio::awaitable<void> {
        co_await dialler.online();
        try {
            co_await dialler.connect(outdated, testProtocol);
            ADD_FAILURE() << "connected to a key nobody holds";
        } catch (const TransportError& error) {
            EXPECT_EQ(error.kind(), Kind::peerNotFound) << error.what();
            EXPECT_NE(std::string(error.what()).find("out of date"), std::string::npos)
                << error.what();
        }
    }());
    dialler.close();
}

// Records what a relay client hands its endpoint, and wakes a waiting test at each event.
class RecordingRelayEvents : public RelayClient::Events {
public:
    // The wake timer starts at time_point::max, so a wait on it ends only when an event cancels
    // it.
    explicit RecordingRelayEvents(asio::io_context& context)
        : wake_(context, asio::steady_timer::time_point::max()) {}
    virtual ~RecordingRelayEvents() = default;

    void relayDatagram(const EndpointId&, std::span<std::uint8_t> datagram) override {
        datagrams.emplace_back(datagram.begin(), datagram.end());
        // Cancelling ends a pending nextEvent wait. With no waiter the cancel has no effect, so
        // callers recheck their condition in a loop before each wait.
        wake_.cancel();
    }
    void relayStateChanged() override { wake_.cancel(); }
    void sendDiscoveryProbe(const asio::ip::udp::endpoint&,
                            std::span<const std::uint8_t>) override {}

    // Returns after the next event.
    asio::awaitable<void> nextEvent() {
        // Resetting the expiry before each wait arms the timer again after an earlier cancel. The
        // aborted result a cancel produces is swallowed through redirect_error.
        wake_.expires_at(asio::steady_timer::time_point::max());
        asio::error_code ignored;
        co_await wake_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }

    std::vector<std::vector<std::uint8_t>> datagrams;

private:
    asio::steady_timer wake_;
};

TEST_F(P2PRelayTests, DatagramsSentBeforeTheRelayLinkIsUpGoOutOnceItIs) {
    runner.run([&]() -> asio::awaitable<void> {
        auto& context = runner.context();
        RelayMap map;
        map.insert(relayConfig());
        auto receiverKey = SecretKey::generate();
        RecordingRelayEvents receiverEvents(context);
        // The receiver must be connected before the sender starts, so the relay can deliver to it
        // as soon as the sender's link is up.
        auto receiver = std::make_shared<RelayClient>(context, map, receiverKey, receiverEvents);
        receiver->start();
        while (!receiver->isConnected()) {
            co_await receiverEvents.nextEvent();
        }

        RecordingRelayEvents senderEvents(context);
        auto sender =
            std::make_shared<RelayClient>(context, map, SecretKey::generate(), senderEvents);
        // Before its first link: a dial's first packet goes out at this moment.
        const std::vector<std::uint8_t> early{'e', 'a', 'r', 'l', 'y'};
        // send is called before start, so this datagram must be held and sent once the first link
        // exists.
        sender->send(receiverKey.publicKey(), early);
        sender->start();
        while (!sender->isConnected()) {
            co_await senderEvents.nextEvent();
        }
        const std::vector<std::uint8_t> later{'l', 'a', 't', 'e', 'r'};
        sender->send(receiverKey.publicKey(), later);
        // Waits for two datagrams, but stops if the only one so far is `later`. In that case
        // `early` was lost, and the check below reports it instead of waiting forever.
        while (receiverEvents.datagrams.size() < 2 &&
               !(receiverEvents.datagrams.size() == 1 && receiverEvents.datagrams[0] == later)) {
            co_await receiverEvents.nextEvent();
        }
        EXPECT_EQ(receiverEvents.datagrams, (std::vector<std::vector<std::uint8_t>>{early, later}));
        sender->close();
        receiver->close();
    }());
}

namespace {

// A connection to the relay from a local address of the test's choice.
asio::awaitable<RelayStream> connectFrom(const DatagramRelay& relay, const char* source) {
    // Binding to a chosen loopback source before connecting lets a test make the relay see several
    // distinct sources.
    asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
    socket.open(asio::ip::tcp::v4());
    socket.bind({asio::ip::make_address(source), 0});
    co_await socket.async_connect(relay.listenEndpoints().at(0), asio::use_awaitable);
    co_return RelayStream(std::move(socket));
}

// Proves a fresh endpoint id over a connection; the relay's answer.
asio::awaitable<RelayFrame::Type> authenticate(RelayStream& stream) {
    // Reads the challenge and answers with a hello signed by a new key over its payload with the
    // valid token. It returns the type of the relay's next frame.
    auto challenge = co_await stream.readFrame();
    EXPECT_EQ(challenge.type, RelayFrame::Type::challenge);
    co_await stream.write(RelayHello::encode(SecretKey::generate(), challenge.payload, relayToken));
    co_return (co_await stream.readFrame()).type;
}

} // namespace

TEST(RelayHubTests, RefusesAnEndpointThatCannotSignForItsId) {
    DatagramRelay relay(loopbackRelay());
    TestSupport::EventLoopThread runner;
    auto refusal = runner.run([&]() -> asio::awaitable<std::string> {
        auto stream = co_await connectFrom(relay, "127.0.0.1");
        auto challenge = co_await stream.readFrame();
        EXPECT_EQ(challenge.type, RelayFrame::Type::challenge);
        // Signed by one key, claiming another's id.
        auto hello = RelayHello::encode(SecretKey::generate(), challenge.payload, relayToken);
        auto claimed = SecretKey::generate().publicKey();
        std::copy(claimed.bytes().begin(), claimed.bytes().end(),
                  hello.begin() + RelayFrame::headerBytes);
        co_await stream.write(hello);
        auto answer = co_await stream.readFrame();
        EXPECT_EQ(answer.type, RelayFrame::Type::refused);
        co_return answer.text();
    }());
    EXPECT_EQ(refusal, "the signature does not prove the endpoint id");
}

TEST(RelayHubTests, ANewEndpointGetsInWhileIdleConnectionsHoldEveryPlace) {
    struct Case {
        const char* name;
        // Connections that never say hello, oldest first; together they take every place.
        std::vector<const char*> idleFrom;
        // The one that makes room for the newcomer.
        std::size_t closed;
    };
    // There are four places, at most three per source. In the first case each source holds two, so
    // the oldest overall, index 0, goes. In the second the second source holds three, so its
    // oldest, index 1, goes instead of the older index 0.
    const std::vector<Case> cases{
        {"sources holding as many: the oldest",
         {"127.0.0.2", "127.0.0.3", "127.0.0.2", "127.0.0.3"},
         0},
        {"the oldest of the source that holds the most",
         {"127.0.0.3", "127.0.0.2", "127.0.0.2", "127.0.0.2"},
         1}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto options = loopbackRelay();
        options.maxUnauthenticatedConnections = 4;
        options.maxUnauthenticatedConnectionsPerSource = 3;
        DatagramRelay relay(options);
        TestSupport::EventLoopThread runner;
        runner.run([&]() -> asio::awaitable<void> {
            std::vector<RelayStream> idle;
            for (const char* source : testCase.idleFrom) {
                idle.push_back(co_await connectFrom(relay, source));
                // Reading each challenge confirms the relay has taken the connection into a place
                // before the next one opens.
                auto challenge = co_await idle.back().readFrame();
                EXPECT_EQ(challenge.type, RelayFrame::Type::challenge);
            }

            // An endpoint from elsewhere is let in at once, in place of an idle connection.
            auto newcomer = co_await connectFrom(relay, "127.0.0.4");
            auto answer = co_await authenticate(newcomer);
            EXPECT_EQ(answer, RelayFrame::Type::welcome);
            // The chosen idle connection must have been closed, so a read on it throws.
            EXPECT_THROW(co_await idle.at(testCase.closed).readFrame(), TransportError);
        }());
    }
}

TEST(RelayHubTests, AConnectionThatNeverSaysHelloIsClosedAfterItsTime) {
    auto options = loopbackRelay();
    options.authenticationTimeout = std::chrono::milliseconds(300);
    DatagramRelay relay(options);
    TestSupport::EventLoopThread runner;
    runner.run([&]() -> asio::awaitable<void> {
        auto silent = co_await connectFrom(relay, "127.0.0.1");
        auto challenge = co_await silent.readFrame();
        EXPECT_EQ(challenge.type, RelayFrame::Type::challenge);
        EXPECT_THROW(co_await silent.readFrame(), TransportError);
    }());
}

TEST(RelayHubTests, OneSourceCannotTakeEveryPlaceForUnauthenticatedConnections) {
    auto options = loopbackRelay();
    options.maxUnauthenticatedConnections = 4;
    options.maxUnauthenticatedConnectionsPerSource = 2;
    DatagramRelay relay(options);
    TestSupport::EventLoopThread runner;
    runner.run([&]() -> asio::awaitable<void> {
        // One source opens as many idle connections as the relay takes in all: past its own
        // share they are closed without a challenge.
        std::vector<RelayStream> idle;
        // Four connections from one source meet a per-source share of two: the first two get
        // challenges and the last two are closed.
        for (int index = 0; index < 4; ++index) {
            idle.push_back(co_await connectFrom(relay, "127.0.0.2"));
        }
        for (std::size_t index = 0; index < idle.size(); ++index) {
            SCOPED_TRACE(index);
            if (index < 2) {
                EXPECT_EQ((co_await idle[index].readFrame()).type, RelayFrame::Type::challenge);
            } else {
                EXPECT_THROW(co_await idle[index].readFrame(), TransportError);
            }
        }

        // An endpoint elsewhere still gets in.
        auto other = co_await connectFrom(relay, "127.0.0.3");
        auto answer = co_await authenticate(other);
        EXPECT_EQ(answer, RelayFrame::Type::welcome);
    }());
}

TEST(RelayHubTests, AHelloLongerThanAnyEndpointsIsNotRead) {
    auto options = loopbackRelay();
    options.authenticationTimeout = std::chrono::hours(1); // only the size may end it
    DatagramRelay relay(options);
    TestSupport::EventLoopThread runner;
    runner.run([&]() -> asio::awaitable<void> {
        auto stream = co_await connectFrom(relay, "127.0.0.1");
        auto challenge = co_await stream.readFrame();
        EXPECT_EQ(challenge.type, RelayFrame::Type::challenge);
        // Only the header: a relay that waited for the payload would never close.
        std::vector<std::uint8_t> tooLong(RelayFrame::maxHelloPayloadBytes + 1);
        // Encoding a full frame yields a header that announces a payload one byte over
        // maxHelloPayloadBytes. Cutting the frame to headerBytes sends only that header, so the
        // relay must refuse on the length alone.
        auto header = RelayFrame::encode(RelayFrame::Type::hello, tooLong);
        header.resize(RelayFrame::headerBytes);
        co_await stream.write(header);
        EXPECT_THROW(co_await stream.readFrame(), TransportError);
    }());
}

TEST(CandidateMessageTests, CarriesAddressesAndRejectsEverythingElse) {
    std::vector<asio::ip::udp::endpoint> addresses{{asio::ip::make_address("192.0.2.18"), 40000},
                                                   {asio::ip::make_address("10.2.0.2"), 40000},
                                                   {asio::ip::make_address("2001:db8::7"), 7842}};
    // The round trip keeps the order and ports of IPv4 and IPv6 entries, and an empty list
    // round-trips too.
    EXPECT_EQ(CandidateMessage::parse(CandidateMessage::encode(addresses)), addresses);
    EXPECT_EQ(CandidateMessage::parse(CandidateMessage::encode({})),
              std::vector<asio::ip::udp::endpoint>());

    // Encoding maxCandidates + 3 entries and parsing the result gives back exactly maxCandidates.
    std::vector<asio::ip::udp::endpoint> many(CandidateMessage::maxCandidates + 3,
                                              addresses.front());
    EXPECT_EQ(CandidateMessage::parse(CandidateMessage::encode(many))->size(),
              CandidateMessage::maxCandidates);

    // Builds a message from the prefix and a raw text body, bypassing encode, so malformed bodies
    // reach parse.
    auto message = [](std::string_view text) {
        std::vector<std::uint8_t> bytes(CandidateMessage::prefix.begin(),
                                        CandidateMessage::prefix.end());
        bytes.insert(bytes.end(), text.begin(), text.end());
        return bytes;
    };
    std::string tooMany;
    // One line more than maxCandidates in raw text; parse rejects it, unlike the encoded list
    // above, which came back shortened.
    for (std::size_t i = 0; i <= CandidateMessage::maxCandidates; ++i) {
        tooMany += "192.0.2.1:1\n";
    }
    // Rejected: an address without a port, an empty line between entries, a host name instead of
    // an IP, too many lines, and two raw byte strings not built from the prefix.
    for (const auto& bad :
         {message("192.0.2.1"), message("192.0.2.1:1\n\n192.0.2.2:2"), message("relay.example:80"),
          message(tooMany), std::vector<std::uint8_t>{0x40, 'Z', 'C', 'A'}, // a QUIC packet
          std::vector<std::uint8_t>{0, 'Z', 'C'}}) {
        EXPECT_FALSE(CandidateMessage::parse(bad).has_value())
            << std::string(bad.begin(), bad.end());
    }
}
