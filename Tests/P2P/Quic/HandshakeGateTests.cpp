#include "HandshakeClients.hpp"
#include "LoopbackPair.hpp"
#include "P2P/Quic/QuicEndpoint.hpp"
#include "Support/EventLoopThread.hpp"
#include "UdpForwarder.hpp"

#include <asio/ip/udp.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

using namespace P2P;
using Answer = HandshakeClients::Answer;
using Datagram = std::vector<std::uint8_t>;

namespace {

// A listening endpoint with the given limits on its handshakes, made and closed on the
// loop's thread by the coroutine that uses it.
std::shared_ptr<QuicEndpoint> listen(asio::io_context& context, HandshakeLimits limits = {}) {
    auto options = loopbackOptions();
    options.handshakeTimeout = std::chrono::seconds(10);
    auto endpoint = std::make_shared<QuicEndpoint>(context, options, RelayMap{}, limits);
    endpoint->start();
    return endpoint;
}

std::shared_ptr<QuicEndpoint> dialler(asio::io_context& context) {
    auto options = loopbackOptions();
    options.protocols = {};
    auto endpoint = std::make_shared<QuicEndpoint>(context, options, RelayMap{});
    endpoint->start();
    return endpoint;
}

// Limits without a rate limit in the way of a test that opens many handshakes.
HandshakeLimits limits(std::size_t inAll, std::size_t perSource, std::size_t unprovenInAll,
                       std::size_t unprovenPerSource) {
    HandshakeLimits result;
    result.inAll = inAll;
    result.perSource = perSource;
    result.unprovenInAll = unprovenInAll;
    result.unprovenPerSource = unprovenPerSource;
    result.initialsPerSource = {1000, 1000};
    return result;
}

// A client's real first datagram, as a listener at `to` would get it.
asio::awaitable<Datagram> realInitial(asio::io_context& context) {
    asio::ip::udp::socket catcher(context, {asio::ip::make_address("127.0.0.1"), 0});
    auto address = EndpointAddress{
        SecretKey::generate().publicKey(), std::nullopt, {catcher.local_endpoint()}, std::nullopt};
    HandshakeClients client(context, "127.0.0.1", address, testProtocol);
    client.start();
    Datagram datagram(65536);
    auto size = co_await catcher.async_receive(asio::buffer(datagram), asio::use_awaitable);
    datagram.resize(size);
    co_return datagram;
}

// The header of a client's Initial with random bytes after it, `size` bytes in all.
Datagram initialShaped(std::size_t size) {
    std::mt19937 random(size);
    Datagram datagram{0xc3, 0, 0, 0, 1, 8};
    for (int i = 0; i < 8; ++i) {
        datagram.push_back(static_cast<std::uint8_t>(random()));
    }
    auto rest = size - datagram.size() - 4;
    datagram.insert(datagram.end(), {0, 0, static_cast<std::uint8_t>(0x40 | (rest >> 8)),
                                     static_cast<std::uint8_t>(rest)});
    while (datagram.size() < size) {
        datagram.push_back(static_cast<std::uint8_t>(random()));
    }
    return datagram;
}

Datagram changed(Datagram datagram, std::size_t at, std::uint8_t bits) {
    datagram.at(at) ^= bits;
    return datagram;
}

bool carriesToken(const Datagram& datagram) {
    ngtcp2_pkt_hd header;
    return ngtcp2_pkt_decode_hd_long(&header, datagram.data(), datagram.size()) >= 0 &&
           header.type == NGTCP2_PKT_INITIAL && header.token.len > 0;
}

} // namespace

TEST(HandshakeGateTests, DatagramsThatCannotStartAHandshakeLeaveNoConnectionBehind) {
    TestSupport::EventLoopThread runner;
    runner.run([&]() -> asio::awaitable<void> {
        auto& context = runner.context();
        auto real = co_await realInitial(context);
        EXPECT_GE(real.size(), 1200U);
        const std::map<std::string, Datagram> junk{
            {"an Initial's header on random bytes", initialShaped(1200)},
            {"a short one", initialShaped(600)},
            {"a real Initial cut short", Datagram(real.begin(), real.begin() + 1199)},
            {"a real Initial with a byte changed", changed(real, real.size() - 20, 0x01)},
            {"a real Initial turned into a 0-RTT packet", changed(real, 0, 0x10)},
            {"a real Initial of another version", changed(real, 4, 0x02)}};

        auto listener = listen(context);
        auto address = onLoopback(listener->address());
        asio::ip::udp::socket sender(context, {asio::ip::make_address("127.0.0.2"), 0});
        for (const auto& [name, datagram] : junk) {
            sender.send_to(asio::buffer(datagram), address.directAddresses.at(0));
        }
        // An Initial that decrypts and fails: its ClientHello names a protocol the listener
        // does not speak. The listener's answer is its close.
        HandshakeClients stranger(context, "127.0.0.3", address, "zembly/other/1");
        auto closed = co_await stranger.nextAnswer(stranger.start());
        EXPECT_EQ(closed, Answer::handshake);
        // The listener takes datagrams in order: once a dial sent after the junk is through,
        // it has judged the junk.
        auto phone = dialler(context);
        auto connection = co_await phone->dial(address, testProtocol);
        EXPECT_EQ(listener->connectionCount(), 1U) << "only the real dial's";
        EXPECT_EQ(listener->handshakeCount(), 0U);
        phone->close();
        listener->close();
    }());
}

TEST(HandshakeGateTests, HandshakesAreCappedPerSourceAndInAll) {
    TestSupport::EventLoopThread runner;
    runner.run([&]() -> asio::awaitable<void> {
        auto& context = runner.context();
        // Every client proves its address first, so that each step's Retry shows the
        // listener has judged what came before.
        auto listener = listen(context, limits(3, 2, 0, 0));
        auto address = onLoopback(listener->address());
        std::map<std::string, HandshakeClients> sources;
        auto clientsAt = [&](const std::string& source) -> HandshakeClients& {
            return sources.try_emplace(source, context, source, address, testProtocol)
                .first->second;
        };
        auto judged = [&]() -> asio::awaitable<void> {
            auto& probe = clientsAt("127.0.0.9");
            auto answer = co_await probe.nextAnswer(probe.start());
            EXPECT_EQ(answer, Answer::retry);
        };

        struct Step {
            const char* what;
            std::string source;
            bool startsHandshake;
        };
        const std::vector<Step> steps{
            {"a first handshake", "127.0.0.2", true},
            {"a second one from the same source", "127.0.0.2", true},
            {"a third from that source, past its share", "127.0.0.2", false},
            {"one from another source", "127.0.0.3", true},
            {"one from a third source, past the cap in all", "127.0.0.4", false},
            {"another from a source still within its share", "127.0.0.3", false}};
        std::size_t handshakes = 0;
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            auto& clients = clientsAt(step.source);
            auto client = clients.start();
            auto first = co_await clients.nextAnswer(client);
            EXPECT_EQ(first, Answer::retry);
            clients.followRetry(client);
            if (step.startsHandshake) {
                auto second = co_await clients.nextAnswer(client);
                EXPECT_EQ(second, Answer::handshake);
                ++handshakes;
            } else {
                co_await judged();
            }
            EXPECT_EQ(listener->handshakeCount(), handshakes);
        }
        sources.clear();
        listener->close();
    }());
}

TEST(HandshakeGateTests, UnderPressureAClientProvesItsAddressWithARetryAndStillGetsIn) {
    TestSupport::EventLoopThread runner;
    runner.run([&]() -> asio::awaitable<void> {
        auto& context = runner.context();
        auto listener = listen(context, limits(8, 4, 1, 1));
        auto address = onLoopback(listener->address());

        // One handshake from an address nobody proved is let in; it stays half open.
        HandshakeClients holder(context, "127.0.0.2", address, testProtocol);
        auto holderAnswer = co_await holder.nextAnswer(holder.start());
        EXPECT_EQ(holderAnswer, Answer::handshake);
        // From then on a newcomer is asked to prove its address first.
        HandshakeClients newcomer(context, "127.0.0.3", address, testProtocol);
        auto newcomerAnswer = co_await newcomer.nextAnswer(newcomer.start());
        EXPECT_EQ(newcomerAnswer, Answer::retry);

        // A real dialler follows the Retry and is let in.
        UdpForwarder path(context, address.directAddresses.at(0));
        auto phone = dialler(context);
        auto throughPath = address.withDirectAddresses({path.front()});
        auto dialled = co_await phone->dial(throughPath, testProtocol);
        auto accepted = co_await listener->accept();
        EXPECT_TRUE(accepted && accepted->remoteId() == phone->id());
        const bool cameBackWithToken =
            std::any_of(path.forwarded().begin(), path.forwarded().end(), carriesToken);
        EXPECT_TRUE(cameBackWithToken);
        EXPECT_EQ(listener->handshakeCount(), 1U); // the holder's alone
        phone->close();
        listener->close();
    }());
}
