/*
 * Tests for IrohTransport's static helpers and settings readers, for TunnelError, and for how a
 * bound endpoint picks up its default relays. Settings come from a fresh TemporaryDefaults per
 * test or per case, and RelayEnvironment changes the process environment and puts it back on scope
 * exit. Only the default-relays test starts a LoopbackRelay and an event-loop thread; the timeout
 * test drives its own io_context by hand.
 */
#include "P2P/Address/DefaultRelays.hpp"
#include "P2P/Address/EndpointTicket.hpp"
#include "P2P/Endpoint/Endpoint.hpp"
#include "P2P/Identity/SecretKey.hpp"
#include "P2P/TransportError.hpp"
#include "RelayCore/Transport/IrohTransport.hpp"
#include "RelayCore/Transport/TransportSettings.hpp"
#include "RelayCore/Transport/TunnelError.hpp"
#include "RelayUrlTable.hpp"
#include "Support/EventLoopThread.hpp"
#include "Support/TemporaryDefaults.hpp"
#include "TestSupport/LoopbackRelay.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <chrono>

using PlatformTests::TemporaryDefaults;
using RelayCore::IrohTransport;

namespace {

// Sets or clears ZEMBLY_RELAY for one test and restores it afterwards.
class RelayEnvironment {
public:
    // Saves the current value before changing it; nullptr unsets the variable, while an empty
    // string sets it to empty.
    explicit RelayEnvironment(const char* value) {
        if (const char* current = std::getenv("ZEMBLY_RELAY")) {
            saved_ = current;
        }
        value != nullptr ? ::setenv("ZEMBLY_RELAY", value, 1) : ::unsetenv("ZEMBLY_RELAY");
    }
    // Restores exactly: a variable that was absent before is unset again.
    ~RelayEnvironment() {
        saved_ ? ::setenv("ZEMBLY_RELAY", saved_->c_str(), 1) : ::unsetenv("ZEMBLY_RELAY");
    }

private:
    std::optional<std::string> saved_;
};

// 48 lowercase hex characters, the form relayAccessToken accepts in SettingsOfTheRelayService.
constexpr const char* token = "0123456789abcdef0123456789abcdef0123456789abcdef";

} // namespace

TEST(IrohTransportTests, AlpnIsTheChatProtocol) {
    EXPECT_EQ(IrohTransport::alpnText(), "zembly/chat/1");
    // 13 is the byte length of "zembly/chat/1".
    EXPECT_EQ(IrohTransport::alpn().size(), 13U);
    EXPECT_STREQ(IrohTransport::relayOverrideKey, "relayOverride");
}

TEST(IrohTransportTests, RelayOverrideSources) {
    struct Case {
        const char* environment;
        std::optional<std::string> stored;
        std::string expected;
    };
    // A non-empty environment value wins over the stored one, an empty one counts as unset, an
    // empty stored value falls back to "auto", and nothing is trimmed or lowercased ("Auto", "
    // auto ").
    const Case cases[] = {
        {nullptr, std::nullopt, "auto"},
        {"", std::nullopt, "auto"},
        {"", "de-1", "de-1"},
        {nullptr, "", "auto"},
        {"https://relay.example.net", "de-1", "https://relay.example.net"},
        {"Auto", std::nullopt, "Auto"},
        {" auto ", std::nullopt, " auto "},
    };
    // Fresh defaults and a fresh environment scope each iteration, so no case sees another's
    // values.
    for (const auto& [environment, stored, expected] : cases) {
        TemporaryDefaults defaults;
        if (stored) {
            defaults->setString("relayOverride", *stored);
        }
        RelayEnvironment scope(environment);
        EXPECT_EQ(IrohTransport::relayOverride(*defaults), expected)
            << (environment ? environment : "(unset)") << " / " << stored.value_or("(unset)");
    }
}

TEST(IrohTransportTests, ProxyAndTunAddresses) {
    // The cases bound two ranges on the first two parts, 198.18–198.19 and 100.64–100.127, with an
    // optional port; IPv6 and three-part forms are false, and the last three lenient inputs are
    // pinned as true.
    const std::pair<const char*, bool> cases[] = {
        {"198.18.0.1:443", true},    {"198.19.255.255", true},  {"198.180.1.1", false},
        {"100.64.0.1", true},        {"100.127.255.255", true}, {"100.100.1.2:443", true},
        {"100.63.255.255", false},   {"100.128.0.1", false},    {"100.64.1", false},
        {"[fd00::1]:443", false},    {"fd00::1", false},        {"", false},
        {"192.168.1.2:7842", false}, {"+100.+64.0.1", true},    {"100.64.x.0.1", true},
        {":198.18.0.1", true},
    };
    for (const auto& [address, expected] : cases) {
        EXPECT_EQ(IrohTransport::isProxyTunAddr(address), expected) << address;
    }
}

TEST(IrohTransportTests, OwnRelayModeCarriesPortAndConfiguredToken) {
    TemporaryDefaults defaults;
    // An empty list gives a custom mode with an empty map, not the library defaults.
    auto empty = IrohTransport::ownRelayMode({}, *defaults);
    EXPECT_EQ(empty.kind(), P2P::RelayMode::Kind::custom);
    EXPECT_TRUE(empty.map().empty());

    // With no token stored, each relay gets port 7842 and no token.
    auto withoutToken = IrohTransport::ownRelayMode({"https://a.example.net"}, *defaults);
    ASSERT_EQ(withoutToken.map().relays().size(), 1U);
    EXPECT_EQ(withoutToken.map().relays()[0],
              (P2P::RelayConfig{"https://a.example.net", 7842, std::nullopt}));

    // Once a valid token is stored, every relay in the map carries it.
    defaults->setString(RelayCore::TransportSettings::relayAccessTokenKey, token);
    auto mode =
        IrohTransport::ownRelayMode({"https://a.example.net", "https://b.example.net"}, *defaults);
    ASSERT_EQ(mode.map().relays().size(), 2U);
    EXPECT_EQ(mode.map().relays()[1], (P2P::RelayConfig{"https://b.example.net", 7842, token}));

    // One bad URL makes the whole call throw invalidRelayUrl; no partial map is returned.
    try {
        IrohTransport::ownRelayMode({"https://a.example.net", "not a url"}, *defaults);
        ADD_FAILURE() << "accepted a relay that is no URL";
    } catch (const P2P::TransportError& error) {
        EXPECT_EQ(error.kind(), P2P::TransportError::Kind::invalidRelayUrl);
    }
}

TEST(IrohTransportTests, OwnRelaysAndTheOverrideAreReadByTheRelayUrlTable) {
    TemporaryDefaults defaults;
    // Each row of the shared table must be accepted or refused alike by ownRelayMode and
    // RelayMap::fromUrls.
    for (const auto& [url, reading, refused] : P2P::relayUrlTable()) {
        if (reading) {
            EXPECT_NO_THROW(IrohTransport::ownRelayMode({url}, *defaults)) << url;
            EXPECT_NO_THROW(P2P::RelayMap::fromUrls({url})) << url;
        } else {
            EXPECT_THROW(IrohTransport::ownRelayMode({url}, *defaults), P2P::TransportError) << url;
            EXPECT_THROW(P2P::RelayMap::fromUrls({url}), P2P::TransportError) << url;
        }
    }
}

TEST(IrohTransportTests, TheLibrarysDefaultRelaysAreTheOnesOfTheSettingsHandedIn) {
    RelayCoreTests::LoopbackRelay relay;
    TemporaryDefaults defaults;
    // The relay's ephemeral-port URL becomes the default-relay setting.
    defaults->setString(P2P::DefaultRelays::settingKey, relay.url());
    TestSupport::EventLoopThread loop;
    auto endpoint =
        IrohTransport::bindEndpoint(std::nullopt, P2P::RelayMode::defaults(), *defaults);
    loop.run(endpoint->online());
    // The endpoint's relay matches the setting only if bind read these defaults.
    EXPECT_EQ(endpoint->address().relayUrl, relay.url());
    loop.run(endpoint->closeAndWait());

    // Read only by a bind that uses them.
    defaults->setString(P2P::DefaultRelays::settingKey, "not a relay url");
    // A bad setting makes a defaults bind throw, while a bind with relays disabled never reads it.
    EXPECT_THROW(IrohTransport::bindEndpoint(std::nullopt, P2P::RelayMode::defaults(), *defaults),
                 P2P::TransportError);
    auto withoutRelays =
        IrohTransport::bindEndpoint(std::nullopt, P2P::RelayMode::disabled(), *defaults);
    loop.run(withoutRelays->closeAndWait());
}

TEST(IrohTransportTests, SettingsOfTheRelayService) {
    TemporaryDefaults defaults;
    using namespace RelayCore::TransportSettings;
    EXPECT_FALSE(relayListUrl(*defaults));
    EXPECT_FALSE(relayAccessToken(*defaults));
    defaults->setString(relayListHostKey, "relays.example.net:8443");
    EXPECT_EQ(relayListUrl(*defaults), "https://relays.example.net:8443/relays.json");
    // A value with a path or query is refused outright rather than spliced into the URL.
    defaults->setString(relayListHostKey, "evil.example.net/x?y=");
    EXPECT_FALSE(relayListUrl(*defaults));
    // Too short, uppercase, and one non-hex last character are each refused.
    for (const char* rejected : {"0123", "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF",
                                 "0123456789abcdef0123456789abcdef0123456789abcdeg"}) {
        defaults->setString(relayAccessTokenKey, rejected);
        EXPECT_FALSE(relayAccessToken(*defaults)) << rejected;
    }
    defaults->setString(relayAccessTokenKey, token);
    EXPECT_EQ(relayAccessToken(*defaults), token);
}

TEST(IrohTransportTests, PeerInfoReadsTicketsAndToleratesOtherText) {
    auto key = P2P::SecretKey::generate();
    auto address =
        P2P::EndpointAddress::fromTexts(key.publicKey(), "https://relay.example.net",
                                        {"198.18.0.1:443", "10.0.0.2:5000"}, key.accessSecret());
    auto info = IrohTransport::peerInfo(P2P::EndpointTicket(address).toString());
    EXPECT_EQ(info.directAddrs, (std::vector<std::string>{"198.18.0.1:443", "10.0.0.2:5000"}));
    EXPECT_EQ(info.relayUrl, "https://relay.example.net");

    // Unparsable text gives empty info instead of throwing.
    auto none = IrohTransport::peerInfo("no ticket");
    EXPECT_TRUE(none.directAddrs.empty());
    EXPECT_FALSE(none.relayUrl);
}

TEST(IrohTransportTests, WithTimeoutRacesTheOperationAgainstTheTimer) {
    asio::io_context context;
    // Runs until the context has no work, then restarts it so the next call can run it again.
    auto run = [&](auto work) {
        auto result = asio::co_spawn(context, std::move(work), asio::use_future);
        context.run();
        context.restart();
        return result;
    };
    // Held in nanoseconds so second / 10 is exactly 100 ms.
    constexpr std::chrono::nanoseconds second = std::chrono::seconds(1);

    auto quick = [&]() -> asio::awaitable<int> { co_return 7; };
    EXPECT_EQ(run(IrohTransport::withTimeout(second, quick())).get(), 7);

    auto failing = [&]() -> asio::awaitable<int> {
        throw RelayCore::TunnelError::noResponse();
        co_return 0;
    };
    // The operation's own error passes through unchanged, not as TimeoutError.
    EXPECT_THROW(run(IrohTransport::withTimeout(10 * second, failing())).get(),
                 RelayCore::TunnelError);

    // Limits beyond what the clock counts are as good as none.
    auto briefWait = [&]() -> asio::awaitable<int> {
        asio::steady_timer brief(co_await asio::this_coro::executor, std::chrono::milliseconds(20));
        co_await brief.async_wait(asio::use_awaitable);
        co_return 7;
    };
    // A limit of nanoseconds::max() or hours::max() must not overflow the deadline; the 20 ms
    // operation finishes and returns 7.
    EXPECT_EQ(run(IrohTransport::withTimeout(std::chrono::nanoseconds::max(), briefWait())).get(),
              7);
    EXPECT_EQ(run(IrohTransport::withTimeout(std::chrono::hours::max(), briefWait())).get(), 7);

    // An operation that never ends: its own timer is far away and nothing cancels it.
    auto endless = [&]() -> asio::awaitable<int> {
        asio::steady_timer never(co_await asio::this_coro::executor, std::chrono::hours(1));
        co_await never.async_wait(asio::use_awaitable);
        co_return 0;
    };
    auto started = std::chrono::steady_clock::now();
    auto outcome = asio::co_spawn(context, IrohTransport::withTimeout(second / 10, endless()),
                                  asio::use_future);
    // Run only until the race is decided; the abandoned operation keeps waiting.
    while (outcome.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        context.run_one();
    }
    EXPECT_THROW(outcome.get(), IrohTransport::TimeoutError);
    // At least the 100 ms limit must have passed, so the timer did not fire early.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));
}

TEST(TunnelErrorTests, TextsAndEquality) {
    using RelayCore::TunnelError;
    EXPECT_EQ(TunnelError::remote("model not found").errorDescription(), "model not found");
    EXPECT_EQ(TunnelError::noResponse().errorDescription(), "no response");
    EXPECT_STREQ(TunnelError::notStarted().what(), "not started");
    // Two remote errors are equal only when their texts are equal, and errors of different kinds
    // never are.
    EXPECT_EQ(TunnelError::remote("a"), TunnelError::remote("a"));
    EXPECT_FALSE(TunnelError::remote("a") == TunnelError::remote("b"));
    EXPECT_FALSE(TunnelError::noResponse() == TunnelError::notStarted());
}
