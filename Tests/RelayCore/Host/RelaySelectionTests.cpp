/*
 * Checks which relay a host comes online on for each mix of local-only flag, own relay list and
 * relayOverride setting, with every relay served on loopback. The HostOnLoopbackRelays fixture
 * writes the access token and the library-default relay URL into isolated settings, and startHost
 * turns a Row into a started host and the line its start printed. The parameterised test compares
 * homeRelay and that line with the row and, where a relay was chosen, has a phone ask for models
 * through that relay alone. Further tests check that unusable relay URLs fail the start and that
 * closing an endpoint ends a relay handshake still under way.
 */
#include "P2P/Address/DefaultRelays.hpp"
#include "P2P/Relay/RelayFrame.hpp"
#include "P2P/Relay/RelayStream.hpp"
#include "P2P/TransportError.hpp"
#include "RelayCore/Host/IrohChatHost.hpp"
#include "RelayCore/Transport/IrohTransport.hpp"
#include "RelayCore/Transport/TransportSettings.hpp"
#include "RelayCore/Transport/TunnelError.hpp"
#include "Support/EventLoopThread.hpp"
#include "TestSupport/HostStartLine.hpp"
#include "TestSupport/IsolatedSettings.hpp"
#include "TestSupport/LoopbackRelay.hpp"
#include "TestSupport/RelayedPhone.hpp"
#include "TestSupport/ScriptedChatBackend.hpp"

#include <gtest/gtest.h>

using namespace RelayCore;
using namespace RelayCoreTests;
using Shared::TunnelResponseChunk;

namespace {

// The token the own relay requires, which SetUp stores in the settings for the host to send.
constexpr const char* ownRelayToken = "5e0d7c2a9b14f3e86a7d0c5b2e9f1a4c3d8b6e0f7a2c5d91";

// The relays of one test, all on loopback: the maker's own relay (it asks for the access
// token), one that stands in for the library's default relays, one that an override names,
// and an own relay that has stopped answering.
enum class Relay { none, own, libraryDefault, named, silentOwn };

// Stands for the URL of the named relay in an override.
constexpr const char* namedRelayUrl = "(the named relay's URL)";

struct Row {
    const char* name;
    bool localOnly;
    std::vector<Relay> ownRelays;
    // nullopt leaves the setting removed, as SetUp left it.
    std::optional<const char*> override; // the "relayOverride" default
    Relay homeRelay;                     // where the host is online once start() returns
};

// Lets gtest show a row by its name.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// A host on loopback relays, its settings in a directory of the test's own.
class HostOnLoopbackRelays : public ::testing::Test {
protected:
    Platform::UserDefaults& settings = IsolatedSettings::standard(); // before any thread
    // Built with the token, so only a client that sends it is let in.
    LoopbackRelay own{ownRelayToken};
    LoopbackRelay libraryDefault;
    LoopbackRelay named;
    SilentRelay silentOwn;
    TestSupport::EventLoopThread loop{TestSupport::LeftoverWork::finish};
    std::shared_ptr<ScriptedChatBackend> backend = std::make_shared<ScriptedChatBackend>();

    void SetUp() override {
        // The library defaults now resolve to the loopback relay, the own relay's token is at
        // hand, and each test begins with no override.
        settings.setString(TransportSettings::relayAccessTokenKey, ownRelayToken);
        settings.setString(P2P::DefaultRelays::settingKey, libraryDefault.url());
        settings.remove(IrohTransport::relayOverrideKey);
    }

    // none maps to nullopt, which is also what homeRelay gives for a host with no relay.
    std::optional<std::string> urlOf(Relay relay) const {
        switch (relay) {
        case Relay::none:
            return std::nullopt;
        case Relay::own:
            return own.url();
        case Relay::libraryDefault:
            return libraryDefault.url();
        case Relay::named:
            return named.url();
        case Relay::silentOwn:
            return silentOwn.url();
        }
        return std::nullopt;
    }

    P2P::RelayConfig configOf(Relay relay) const {
        // Called only for a home relay that answers; any value but own or named falls to the
        // library default.
        return relay == Relay::own     ? own.config()
               : relay == Relay::named ? named.config()
                                       : libraryDefault.config();
    }

    // A started host of the row, and the line its start printed.
    std::pair<std::shared_ptr<IrohChatHost>, std::string> startHost(const Row& row) {
        std::vector<std::string> ownRelays;
        for (auto relay : row.ownRelays) {
            // Dereferenced without a check, so a row's own relays must not list none.
            ownRelays.push_back(*urlOf(relay));
        }
        if (row.override) {
            settings.setString(IrohTransport::relayOverrideKey,
                               std::string(*row.override) == namedRelayUrl ? named.url()
                                                                           : *row.override);
        }
        auto host = IrohChatHost::create(std::nullopt, backend, ownRelays, row.localOnly, settings);
        auto startLine = startCapturingItsLine(loop, *host);
        return {host, startLine};
    }
};

class RelaySelectionTests : public HostOnLoopbackRelays,
                            public ::testing::WithParamInterface<Row> {};

// Local-only wins over own relays; with no own relays even a named override goes unread; with own
// relays, no override and "auto" try them first and "auto" falls back; the keyword goes straight
// to the library defaults; "de-1" uses the own relays with no fallback; any other value names the
// one relay used.
const Row rows[] = {
    {"LocalOnlyUsesNoRelay", true, {Relay::own}, std::nullopt, Relay::none},
    {"WithoutOwnRelaysTheLibraryDefaultsServeAndTheOverrideIsNotRead",
     false,
     {},
     namedRelayUrl,
     Relay::libraryDefault},
    {"AutoComesOnlineOnTheOwnRelay", false, {Relay::own}, std::nullopt, Relay::own},
    {"AutoFallsBackToTheLibraryDefaultsWhenTheOwnRelayIsDead",
     false,
     {Relay::silentOwn},
     "auto",
     Relay::libraryDefault},
    {"TheLibraryDefaultsKeywordSkipsTheOwnRelays",
     false,
     {Relay::own},
     IrohTransport::libraryDefaultsKeyword,
     Relay::libraryDefault},
    {"De1UsesTheOwnRelays", false, {Relay::own}, "de-1", Relay::own},
    {"De1HasNoFallback", false, {Relay::silentOwn}, "de-1", Relay::none},
    {"AnyOtherOverrideIsTheOneRelayItNames", false, {Relay::own}, namedRelayUrl, Relay::named},
};

} // namespace

TEST_P(RelaySelectionTests, TheHostIsOnlineWhereTheSelectionSays) {
    const auto& row = GetParam();
    auto [host, startLine] = startHost(row);
    auto expected = urlOf(row.homeRelay);
    EXPECT_EQ(host->homeRelay(), expected);
    // For a home relay of own, the line must begin "[iroh-host] relay=" followed by that relay's
    // URL and " direct="; with none it begins "relay=nil direct=".
    auto prefix = "[iroh-host] relay=" + expected.value_or("nil") + " direct=";
    ASSERT_TRUE(startLine.starts_with(prefix) && startLine.ends_with("\n")) << startLine;
    // Takes the text between the prefix and the final newline, for example "2" from a line ending
    // "direct=2\n"; it must be digits and not "0".
    auto directCount = startLine.substr(prefix.size(), startLine.size() - prefix.size() - 1);
    EXPECT_TRUE(!directCount.empty() && directCount != "0" &&
                directCount.find_first_not_of("0123456789") == std::string::npos)
        << startLine;

    if (expected) {
        // The ticket leads a phone to the host through that relay alone.
        auto answer = loop.run(listModelsThroughRelay(host->ticket(), configOf(row.homeRelay)));
        EXPECT_EQ(answer.chunks,
                  (std::vector<TunnelResponseChunk>{{TunnelResponseChunk::Models{backend->models}},
                                                    {TunnelResponseChunk::Done{}}}));
        EXPECT_TRUE(answer.cameThroughTheRelay);
    }
    loop.run(host->stop());
}

INSTANTIATE_TEST_SUITE_P(Rows, RelaySelectionTests, ::testing::ValuesIn(rows),
                         [](const auto& row) { return std::string(row.param.name); });

using RelaySelectionFailureTests = HostOnLoopbackRelays;

TEST_F(RelaySelectionFailureTests, ARelayTheLibraryCannotUseFailsTheStart) {
    struct Case {
        std::vector<std::string> ownRelays;
        const char* override;
    };
    // "Auto" differs in case from the keyword, so it is read as a relay URL; an ftp URL and a bare
    // host name in the own list cannot be used.
    for (const auto& [ownRelays, override] : {
             // "Auto" is not "auto": it names a relay, and no usable one.
             Case{{own.url()}, "Auto"},
             Case{{"ftp://relay.example.net"}, "auto"},
             Case{{own.url(), "relay.example.net"}, "de-1"},
         }) {
        // Set before create on every case.
        settings.setString(IrohTransport::relayOverrideKey, override);
        auto host = IrohChatHost::create(std::nullopt, backend, ownRelays, false, settings);
        try {
            startCapturingItsLine(loop, *host);
            ADD_FAILURE() << "the host started with " << override;
        } catch (const P2P::TransportError& error) {
            // The failure is invalidRelayUrl, not a relay that is unreachable.
            EXPECT_EQ(error.kind(), P2P::TransportError::Kind::invalidRelayUrl) << override;
        }
        // A failed start keeps no endpoint, so no ticket can be made.
        EXPECT_THROW((void)host->ticket(), TunnelError) << override; // nothing kept
    }
}

// The "auto" fallback closes an endpoint whose own relay has not answered yet: the attempt
// under way ends with it, instead of answering the relay once it speaks.
TEST(RelayAttemptTests, AClosedEndpointAbandonsItsRelayAttempt) {
    TestSupport::EventLoopThread loop{TestSupport::LeftoverWork::finish};
    // Listens on a free loopback port, where the endpoint's only relay will dial.
    asio::ip::tcp::acceptor acceptor(loop.executor(), {asio::ip::make_address("127.0.0.1"), 0});
    P2P::EndpointOptions options;
    options.protocols = {IrohTransport::alpnText()};
    options.relayMode = P2P::RelayMode::custom(P2P::RelayMap::fromUrls(
        {"http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port())}));
    auto endpoint = P2P::Endpoint::bind(std::move(options));
    // The accept completes once the endpoint has dialled its relay, so the relay attempt is under
    // way before the close.
    auto relaySide = loop.run([&]() -> asio::awaitable<asio::ip::tcp::socket> {
        co_return co_await acceptor.async_accept(asio::use_awaitable);
    }());

    endpoint.close();
    // online throws once the endpoint is closed, so the close has finished by the next step.
    EXPECT_THROW(loop.run(endpoint.online()), P2P::TransportError); // the close has been done

    auto heard = loop.run([&]() -> asio::awaitable<std::string> {
        P2P::RelayStream stream(std::move(relaySide));
        std::vector<std::uint8_t> challenge(P2P::RelayFrame::challengeBytes, 7);
        try {
            co_await stream.write(
                P2P::RelayFrame::encode(P2P::RelayFrame::Type::challenge, challenge));
            auto frame = co_await stream.readFrame();
            // Any frame back would mean the closed endpoint still answered its relay.
            co_return "a frame of type " + std::to_string(static_cast<int>(frame.type));
        } catch (const P2P::TransportError&) {
            co_return "the endpoint hung up";
        }
    }());
    EXPECT_EQ(heard, "the endpoint hung up");
}
