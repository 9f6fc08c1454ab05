// The controller on real parts: the desktop's Secret Service, a fake model server, a relay of
// ours on loopback, the proxy and the peer-to-peer host, and a phone played by the chat client.

#include "CandidateFilter.hpp"
#include "ControllerEnvironment.hpp"
#include "ControllerProbes.hpp"
#include "Eventually.hpp"
#include "Fixtures/FakeModelServer.hpp"
#include "Fixtures/HttpTestClient.hpp"
#include "MacHostApp/Controller/HostController.hpp"
#include "MacHostApp/Controller/HostControllerTasks.hpp"
#include "P2P/Address/DefaultRelays.hpp"
#include "P2P/Address/EndpointTicket.hpp"
#include "P2P/Endpoint/Endpoint.hpp"
#include "RelayCore/Client/IrohChatClient.hpp"
#include "RelayCore/Transport/IrohTransport.hpp"
#include "Shared/Rendezvous/PairingCode.hpp"
#include "Support/EventLoopThread.hpp"
#include "Support/TemporaryFolder.hpp"
#include "TestSupport/Collect.hpp"

#include <QTest>
#include <asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>

using namespace MacHostApp;
using MacHostCore::HostStatus;
using MacHostCore::OllamaState;

namespace MacHostApp {

// Starts a quick tunnel, as no command of the menu does.
struct HostControllerTestAccess {
    // Passes the task that startTunnel returns to the controller's spawn. The quick-tunnel test
    // below uses it to have a tunnel running before a key reset.
    static void startTunnel(HostController& controller) {
        controller.spawn(controller.startTunnel());
    }
};

} // namespace MacHostApp

namespace {

using MacHostAppTests::eventually;
using MacHostAppTests::isSharing;
using MacHostAppTests::pairingCode;
using MacHostAppTests::passesGoBy;

class HostControllerTest : public testing::Test,
                           protected MacHostAppTests::ControllerEnvironment {};

TEST_F(HostControllerTest, CreationProvisionsBothKeysOnceAndALaterControllerReadsThem) {
    QString first;
    {
        // This controller lives only inside this block, so the second controller below cannot take
        // the key from memory and must read what this one stored. The unused port means no model
        // server answers, so only key provisioning happens here, not sharing.
        HostController controller(keychain, defaults, configuration(unusedPort()));
        // Keys are provisioned after construction, so the test polls until the key appears.
        ASSERT_TRUE(eventually([&] { return !controller.apiKey().isEmpty(); }));
        first = controller.apiKey();
    }
    EXPECT_TRUE(first.startsWith("sk-qz-"));
    EXPECT_EQ(keychain.read(HostController::keyService, HostController::apiKeyAccount),
              first.toStdString());
    const std::string firstParty =
        keychain.read(HostController::keyService, HostController::firstPartyKeyAccount);
    EXPECT_TRUE(firstParty.starts_with("sk-qz-"));
    // The first-party key sits in its own account and differs from the API key, though both carry
    // the same prefix.
    EXPECT_NE(firstParty, first.toStdString());

    HostController again(keychain, defaults, configuration(unusedPort()));
    ASSERT_TRUE(eventually([&] { return !again.apiKey().isEmpty(); }));
    // The second controller reports the stored key and no error, so it read the key rather than
    // making a new one.
    EXPECT_EQ(again.apiKey(), first);
    EXPECT_TRUE(again.lastError().isNull());
}

TEST_F(HostControllerTest, SharesByItselfAndAPhoneWithThePairingCodeChatsThroughTheProxy) {
    HostController controller(keychain, defaults, configuration());
    // No call to toggleSharing comes first: sharing starts by itself once a pass sees the model
    // server.
    ASSERT_TRUE(eventually([&] { return isSharing(controller); }));

    EXPECT_EQ(controller.status().kind(), HostStatus::Kind::serving);
    EXPECT_TRUE(controller.lastError().isNull());
    const auto code = pairingCode(controller);
    EXPECT_EQ(code.deviceName, "Test Desk");
    // The pairing code carries the first-party key, not the key controller.apiKey() shows; the
    // first test shows that these two differ.
    EXPECT_EQ(code.apiKey,
              keychain.read(HostController::keyService, HostController::firstPartyKeyAccount));
    EXPECT_EQ(code.sessionToken, defaults.string(HostController::sessionTokenKey));
    EXPECT_EQ(code.macPublicKeyRaw.size(), 32u);
    EXPECT_TRUE(code.endpointId.has_value());
    ASSERT_TRUE(code.irohTicket.has_value());

    TestSupport::EventLoopThread phoneLoop;
    // The phone runs on an event-loop thread of its own and finds the host only through the ticket
    // from the pairing code. Each run blocks until its awaitable finishes.
    auto phone = RelayCore::IrohChatClient::create(phoneLoop.executor(), *code.irohTicket,
                                                   std::nullopt, {}, true, defaults);
    phoneLoop.run(phone->start());
    // These two names are the ones the fake model server lists, so the request went through the
    // proxy to that server.
    EXPECT_EQ(phoneLoop.run(phone->listModels()),
              (std::vector<std::string>{"llama3.2:latest", "qwen3:8b"}));
    const auto chat = phoneLoop.run(RelayCoreTests::collect(
        phone->streamChat("llama3.2:latest", {Shared::ChatMessage{.content = "Hi"}})));
    RelayCoreTests::rethrow(chat.error);
    ASSERT_FALSE(chat.values.empty());
    EXPECT_TRUE(std::holds_alternative<Shared::ChatDelta::Done>(chat.values.back().value));
    // The streamed reply must end with Done and contain the token "Hello" somewhere before it.
    EXPECT_NE(std::find(chat.values.begin(), chat.values.end(), Shared::ChatDelta::token("Hello")),
              chat.values.end());
    // The request reached the model server through the proxy, without the key.
    const auto requests = modelServer.requests();
    const auto chatRequest = std::find_if(requests.begin(), requests.end(),
                                          [](const auto& seen) { return seen.target == "/api/chat"; });
    ASSERT_NE(chatRequest, requests.end());
    // The phone authenticates to the proxy, but the request the model server receives carries no
    // Authorization header.
    EXPECT_FALSE(chatRequest->header("Authorization").has_value());

    ASSERT_TRUE(eventually([&] { return controller.connectedClients() == 1; }));
    // Direct over this machine's own addresses: private ones in a lab, public ones on a server.
    ASSERT_TRUE(eventually([&] {
        // Either of the two direct-connection labels passes: one for the local network, one for a
        // direct peer-to-peer path. Which one appears depends on the machine's own addresses.
        return controller.hostTransport() == "局域网直连" || controller.hostTransport() == "P2P 直连";
    }));

    // Toggling again stops sharing: the client count drops to zero, the proxy port clears and the
    // status returns to ready. The phone is stopped only after that.
    controller.toggleSharing();
    ASSERT_TRUE(eventually([&] { return !isSharing(controller); }));
    EXPECT_EQ(controller.connectedClients(), 0);
    ASSERT_TRUE(eventually([&] { return !controller.proxyPort().has_value(); }));
    EXPECT_EQ(controller.status().kind(), HostStatus::Kind::ready);
    phoneLoop.run(phone->stop());
}

TEST_F(HostControllerTest, SharingStartsInThePassThatFirstSeesTheModelServerAndNeverAgainAfterAStop) {
    const std::uint16_t port = unusedPort();
    HostController controller(keychain, defaults, configuration(port));
    ASSERT_TRUE(eventually([&] { return controller.status().kind() == HostStatus::Kind::ollamaNotInstalled; }));
    // Two passes without a model server start no proxy.
    ASSERT_TRUE(passesGoBy(controller, 2));
    EXPECT_FALSE(controller.proxyPort().has_value());

    // A server that appears on the configured port is picked up by a later pass, which starts
    // sharing with no toggle.
    Fixtures::FakeModelServer lateServer(port);
    ASSERT_TRUE(eventually([&] { return isSharing(controller); }));

    controller.toggleSharing();
    ASSERT_TRUE(eventually([&] { return !controller.proxyPort().has_value(); }));
    // After the user's stop, three more passes see the server and still leave sharing off: a stop
    // is not followed by another automatic start.
    ASSERT_TRUE(passesGoBy(controller, 3));
    EXPECT_FALSE(controller.proxyPort().has_value());
    EXPECT_EQ(controller.status().kind(), HostStatus::Kind::ready);
}

TEST_F(HostControllerTest, AFailedAutomaticStartIsReportedAndNotRetried) {
    asio::io_context context;
    // Port 0 lets the system choose a free port. The acceptor holds it for the whole test, so the
    // proxy's own bind to it fails.
    asio::ip::tcp::acceptor taken(context, {asio::ip::make_address("127.0.0.1"), 0});
    auto settings = configuration();
    settings.proxyListenPort = taken.local_endpoint().port();
    HostController controller(keychain, defaults, settings);

    ASSERT_TRUE(eventually([&] { return !controller.lastError().isNull(); }));
    // The failed automatic start is left as it is: three passes later there is still no proxy, and
    // the status is ready rather than serving.
    ASSERT_TRUE(passesGoBy(controller, 3));
    EXPECT_FALSE(controller.proxyPort().has_value());
    EXPECT_EQ(controller.status().kind(), HostStatus::Kind::ready);
}

struct ProxyFailureCase {
    const char* what;
    std::string listenHost;
    bool portTaken;
    QString expected; // with %1 for the port
};

TEST_F(HostControllerTest, AProxyThatCannotStartSaysWhyInWordsAndATakenPortByItsNumber) {
    asio::io_context context;
    asio::ip::tcp::acceptor taken(context, {asio::ip::make_address("127.0.0.1"), 0});
    // One held port serves both cases and is also the number put into the first expected message.
    const std::uint16_t port = taken.local_endpoint().port();
    const std::vector<ProxyFailureCase> cases = {
        {"another program holds the port", "127.0.0.1", true,
         "端口 %1 已被占用：可能已有另一个 Zembly 在运行，或其他程序正在使用它。"
         "请退出那个程序后再开启分享。"},
        // No other cause is known better than the system says it.
        {"an address of no interface here", "192.0.2.1", false,
         "代理启动失败: bind: Cannot assign requested address"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        auto settings = configuration();
        settings.proxyListenHost = test.listenHost;
        settings.proxyListenPort = test.portTaken ? port : unusedPort();
        HostController controller(keychain, defaults, settings);
        ASSERT_TRUE(eventually([&] { return !controller.lastError().isNull(); }));
        // The first message names the held port through %1.
        EXPECT_EQ(controller.lastError(), QString(test.expected).arg(port));
        EXPECT_FALSE(controller.proxyPort().has_value());
    }
}

TEST_F(HostControllerTest, StartingWithoutARunningModelServerSaysSo) {
    HostController controller(keychain, defaults, configuration(unusedPort()));
    ASSERT_TRUE(eventually([&] { return controller.status().kind() == HostStatus::Kind::ollamaNotInstalled; }));

    // Nothing started by itself because no server answers. A manual toggle then reports that the
    // model server is not running and the proxy cannot start.
    controller.toggleSharing();

    ASSERT_TRUE(eventually([&] { return !controller.lastError().isNull(); }));
    EXPECT_EQ(controller.lastError(), "Ollama 未运行, 无法开启代理");
    EXPECT_FALSE(controller.proxyPort().has_value());
}

TEST_F(HostControllerTest, AHostThatCannotStartLeavesTheProxyRunningWithoutACode) {
    // A relay setting that is not a URL makes the secure remote host fail to start. The proxy
    // still serves, but there is no connection code for a phone.
    defaults.setString(P2P::DefaultRelays::settingKey, "not a relay url");
    HostController controller(keychain, defaults, configuration());

    ASSERT_TRUE(eventually(
        [&] { return controller.lastError().startsWith("开启安全远程连接失败: "); }));
    EXPECT_EQ(controller.status().kind(), HostStatus::Kind::serving);
    EXPECT_TRUE(controller.connectionCode().isNull());
}

TEST_F(HostControllerTest, ADoublePressStartsSharingOnce) {
    HostController controller(keychain, defaults, configuration());
    ASSERT_TRUE(eventually([&] { return isSharing(controller); }));
    controller.toggleSharing();
    ASSERT_TRUE(eventually([&] { return !controller.proxyPort().has_value(); }));
    int starts = 0;
    // The handler is connected only after the stop has cleared the port, so it counts just the
    // changes to a set port that come after this point.
    QObject::connect(&controller, &HostController::proxyPortChanged, [&] {
        if (controller.proxyPort()) ++starts;
    });

    // The second press comes right after the first. Exactly one start, sharing still on and no
    // error show that it was neither a stop nor a second start.
    controller.toggleSharing();
    controller.toggleSharing();

    ASSERT_TRUE(eventually([&] { return isSharing(controller); }));
    ASSERT_TRUE(passesGoBy(controller, 2));
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(controller.lastError().isNull());
}

TEST_F(HostControllerTest, AKeyResetWhileSharingReplacesKeysSecretAndTokenButNotTheIdentity) {
    HostController controller(keychain, defaults, configuration());
    ASSERT_TRUE(eventually([&] { return isSharing(controller); }));
    const auto before = pairingCode(controller);
    const QString apiKeyBefore = controller.apiKey();

    controller.resetAPIKey();
    ASSERT_TRUE(eventually([&] {
        // A changed ticket shows the host restarted with the new keys. Waiting on isSharing alone
        // could pass before the reset took effect.
        return isSharing(controller) && pairingCode(controller).irohTicket != before.irohTicket;
    }));

    const auto after = pairingCode(controller);
    EXPECT_NE(controller.apiKey(), apiKeyBefore);
    EXPECT_NE(after.apiKey, before.apiKey);
    EXPECT_NE(after.endpointId, before.endpointId);
    EXPECT_NE(after.sessionToken, before.sessionToken);
    // The endpoint id changes along with the peer-to-peer secret, while macPublicKeyRaw stays as
    // it was.
    EXPECT_EQ(after.macPublicKeyRaw, before.macPublicKeyRaw);
    EXPECT_TRUE(controller.lastError().isNull());
    // The earlier pairing's key no longer opens the proxy.
    Fixtures::HttpTestClient client(static_cast<std::uint16_t>(*controller.proxyPort()));
    client.send(Fixtures::httpRequest("GET", "/api/tags", {{"Host", "127.0.0.1"},
                                                           {"Authorization", "Bearer " + before.apiKey}}));
    EXPECT_EQ(client.readResponse().status, 401);
}

TEST_F(HostControllerTest, AKeyResetThatTheKeychainRefusesKeepsSharingWithTheOldKeys) {
    HostController controller(keychain, defaults, configuration());
    ASSERT_TRUE(eventually([&] { return isSharing(controller); }));
    const QString code = controller.connectionCode();
    const QString apiKeyBefore = controller.apiKey();
    keychain.refuse(HostController::firstPartyKeyAccount);

    controller.resetAPIKey();

    ASSERT_TRUE(eventually([&] { return controller.lastError().startsWith("重置 Key 失败: "); }));
    // The displayed API key still changes, since its account is not refused. The connection code
    // and the serving status stay as they were before the reset.
    EXPECT_NE(controller.apiKey(), apiKeyBefore);
    EXPECT_EQ(controller.connectionCode(), code);
    EXPECT_EQ(controller.status().kind(), HostStatus::Kind::serving);
}

TEST_F(HostControllerTest, APeerToPeerSecretThatCannotBeResetIsReported) {
    HostController controller(keychain, defaults, configuration());
    ASSERT_TRUE(eventually([&] { return isSharing(controller); }));
    const QString code = controller.connectionCode();
    // Refusing the peer-to-peer secret's account fails the reset in the same way and leaves the
    // code as it was.
    keychain.refuse(HostController::irohSecretAccount);

    controller.resetAPIKey();

    ASSERT_TRUE(eventually([&] { return controller.lastError().startsWith("重置 Key 失败: "); }));
    EXPECT_EQ(controller.connectionCode(), code);
}

TEST_F(HostControllerTest, AKeyTheKeychainCannotGiveHoldsSharingBackUntilItCan) {
    keychain.refuse(HostController::firstPartyKeyAccount);
    HostController controller(keychain, defaults, configuration());

    // The refused account makes the keys unavailable, and the keychain's status number appears
    // inside the message.
    ASSERT_TRUE(eventually([&] { return controller.keysUnavailable(); }));
    EXPECT_TRUE(controller.lastError().startsWith(
        "无法从系统密钥环取得 Zembly 的 Key（密钥环服务出错 (-2070)）"))
        << controller.lastError().toStdString();
    // No proxy that would turn every request away, however many passes see the model server.
    ASSERT_TRUE(passesGoBy(controller, 3));
    EXPECT_EQ(controller.status().kind(), HostStatus::Kind::ready);
    EXPECT_FALSE(controller.proxyPort().has_value());
    // A toggle while keys are unavailable starts nothing and leaves the keyring message in place.
    controller.toggleSharing();
    ASSERT_TRUE(passesGoBy(controller, 2));
    EXPECT_FALSE(controller.proxyPort().has_value());
    EXPECT_TRUE(controller.lastError().startsWith("无法从系统密钥环取得 Zembly 的 Key"));

    // Once the account is allowed again, the controller recovers by itself, with no toggle, and
    // shares using the key now stored there.
    keychain.allow(HostController::firstPartyKeyAccount);
    ASSERT_TRUE(eventually([&] { return isSharing(controller); }));
    EXPECT_FALSE(controller.keysUnavailable());
    EXPECT_TRUE(controller.lastError().isNull());
    EXPECT_EQ(pairingCode(controller).apiKey,
              keychain.read(HostController::keyService, HostController::firstPartyKeyAccount));
}

TEST_F(HostControllerTest, AnIdentityThatCannotBeLoadedIsReportedInsteadOfAWaitForACode) {
    // With the identity account refused, the proxy still serves and the host's failure is reported
    // as an error, instead of an endless wait for a code.
    keychain.refuse(HostController::identityAccount);
    HostController controller(keychain, defaults, configuration());

    ASSERT_TRUE(eventually(
        [&] { return controller.lastError().startsWith("开启安全远程连接失败: "); }));
    EXPECT_EQ(controller.status().kind(), HostStatus::Kind::serving);
    EXPECT_TRUE(controller.connectionCode().isNull());
}

TEST_F(HostControllerTest, WithTheLibraryRelaysChosenEachCodeIsAlsoWrittenForTheUserAlone) {
    PlatformTests::TemporaryFolder desktop;
    // The folder two levels above the standard settings file is taken as the config home. A
    // user-dirs.dirs written there points the desktop folder at the temporary one.
    const auto configHome = Platform::UserDefaults::standard().file().parent_path().parent_path();
    std::ofstream(configHome / "user-dirs.dirs")
        << "XDG_DESKTOP_DIR=\"" << desktop.path().string() << "\"\n";
    ::setenv("ZEMBLY_RELAY", "defaults", 1);
    // With the environment variable set to defaults, the library's relays are chosen, and in that
    // case the pairing code is also written to a file on the desktop.
    HostController controller(keychain, defaults, configuration());
    ASSERT_TRUE(eventually([&] { return isSharing(controller); }));
    const auto file = desktop.path() / HostController::pairingCodeFileName;
    // The file is written some time after sharing starts, so the test polls for it.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(file); }));
    ::unsetenv("ZEMBLY_RELAY");

    std::ifstream input(file);
    const std::string written((std::istreambuf_iterator<char>(input)), {});
    // The file holds exactly the connection code, with nothing added.
    EXPECT_EQ(written, controller.connectionCode().toStdString());
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Masking with 0777 keeps only the permission bits; 0600 means read and write for the owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(HostControllerTest, TheModelServerLeavingAndComingBackWhileSharingRestartsNothing) {
    const std::uint16_t port = unusedPort();
    auto server = std::make_unique<Fixtures::FakeModelServer>(port);
    HostController controller(keychain, defaults, configuration(port));
    ASSERT_TRUE(eventually([&] { return isSharing(controller); }));
    const QString code = controller.connectionCode();
    const auto proxyPort = controller.proxyPort();

    server.reset();
    // After the server goes away, the status turns to not installed, but the proxy port and the
    // code stay the same, so nothing was restarted.
    ASSERT_TRUE(eventually(
        [&] { return controller.status().kind() == HostStatus::Kind::ollamaNotInstalled; }));
    EXPECT_EQ(controller.proxyPort(), proxyPort);
    EXPECT_EQ(controller.connectionCode(), code);

    server = std::make_unique<Fixtures::FakeModelServer>(port);
    ASSERT_TRUE(
        eventually([&] { return controller.status().kind() == HostStatus::Kind::serving; }));
    // When the server returns, the status is serving again, still on the same port and code, with
    // no error.
    EXPECT_EQ(controller.proxyPort(), proxyPort);
    EXPECT_EQ(controller.connectionCode(), code);
    EXPECT_TRUE(controller.lastError().isNull());
}

TEST_F(HostControllerTest, AKeyResetWithSharingOffReplacesTheStoredValuesAndStartsNothing) {
    HostController controller(keychain, defaults, configuration(unusedPort()));
    ASSERT_TRUE(eventually([&] { return !controller.apiKey().isEmpty(); }));
    // A session token and a 32-byte secret filled with sevens are stored first, so the reset has
    // values to replace.
    defaults.setString(HostController::sessionTokenKey, "4FB1C2D3-E4F5-A6B7-C8D9-0123456789AB");
    const std::vector<std::uint8_t> secret(32, 7);
    ASSERT_EQ(keychain.addItem({HostController::identityService, HostController::irohSecretAccount},
                               secret),
              Platform::Keychain::success);
    const QString apiKey = controller.apiKey();
    const std::string firstParty =
        keychain.read(HostController::keyService, HostController::firstPartyKeyAccount);

    controller.resetAPIKey();

    ASSERT_TRUE(eventually([&] { return controller.apiKey() != apiKey; }));
    // The reset runs after the call returns. With sharing off, the session token is removed rather
    // than replaced.
    ASSERT_TRUE(eventually([&] { return !defaults.string(HostController::sessionTokenKey); }));
    EXPECT_EQ(keychain.read(HostController::keyService, HostController::apiKeyAccount),
              controller.apiKey().toStdString());
    EXPECT_NE(keychain.read(HostController::keyService, HostController::firstPartyKeyAccount),
              firstParty);
    // An empty read shows the stored peer-to-peer secret is gone.
    EXPECT_EQ(keychain.read(HostController::identityService, HostController::irohSecretAccount),
              "");
    ASSERT_TRUE(passesGoBy(controller, 2));
    // No server answers on the unused port and sharing is off, so the reset starts nothing.
    EXPECT_FALSE(controller.proxyPort().has_value());
    EXPECT_TRUE(controller.lastError().isNull());
}

TEST_F(HostControllerTest, AKeyResetWhileTheModelServerIsDownEndsWithSharingOff) {
    const std::uint16_t port = unusedPort();
    auto server = std::make_unique<Fixtures::FakeModelServer>(port);
    HostController controller(keychain, defaults, configuration(port));
    ASSERT_TRUE(eventually([&] { return isSharing(controller); }));
    server.reset();
    ASSERT_TRUE(eventually(
        [&] { return controller.status().kind() == HostStatus::Kind::ollamaNotInstalled; }));

    // The reset tries to start sharing again. With the server down, it fails with the not-running
    // message and ends with no proxy and no code.
    controller.resetAPIKey();

    ASSERT_TRUE(
        eventually([&] { return controller.lastError() == "Ollama 未运行, 无法开启代理"; }));
    EXPECT_FALSE(controller.proxyPort().has_value());
    EXPECT_TRUE(controller.connectionCode().isNull());
}

// A phone that reaches the host through the relay alone: a relay whose candidate messages are
// dropped on the way keeps both ends from finding each other's direct addresses.
TEST_F(HostControllerTest, APhoneConnectedThroughTheRelayIsLabelledSecureRemote) {
    TestSupport::EventLoopThread phoneLoop;
    const auto relayPort =
        static_cast<std::uint16_t>(std::stoi(relay.url().substr(relay.url().rfind(':') + 1)));
    CandidateFilter filter(phoneLoop.context(), {asio::ip::make_address("127.0.0.1"), relayPort});
    const std::string filteredUrl = "http://127.0.0.1:" + std::to_string(filter.port());
    // Both ends are given the filter's URL instead of the relay's, so all their relay traffic
    // passes through the filter.
    defaults.setString(P2P::DefaultRelays::settingKey, filteredUrl);
    HostController controller(keychain, defaults, configuration());
    ASSERT_TRUE(eventually([&] { return isSharing(controller); }));
    const auto ticket = *pairingCode(controller).irohTicket;

    P2P::RelayMap relays;
    // The phone's relay map pairs the filter's URL with the relay's own QUIC port.
    relays.insert({filteredUrl, relay.config().quicPort, std::nullopt});
    P2P::EndpointOptions options;
    options.relayMode = P2P::RelayMode::custom(std::move(relays));
    auto phone = P2P::Endpoint::bind(std::move(options));
    const auto connection = phoneLoop.run([&]() -> asio::awaitable<P2P::Connection> {
        co_await phone.online();
        // Stripping the direct addresses from the ticket leaves the phone only the relay path.
        auto host = P2P::EndpointTicket::parse(ticket).address().withDirectAddresses({});
        auto connected =
            co_await phone.connect(std::move(host), RelayCore::IrohTransport::alpnText());
        auto stream = co_await connected.openBi();
        co_await stream.send.writeAll(std::string_view(R"({"type":"listModels"})"));
        co_await stream.send.finish();
        // Reading until read yields nothing drains the reply, so the connection has carried a
        // request before the label is checked.
        while (co_await stream.recv.read(65'536)) {
        }
        co_return connected;
    }());

    // A client reached only through the relay gets the secure remote connection label.
    ASSERT_TRUE(eventually([&] { return controller.hostTransport() == "安全远程连接"; }))
        << controller.hostTransport().toStdString();
    EXPECT_EQ(controller.connectedClients(), 1);
    phoneLoop.run([&]() -> asio::awaitable<void> {
        auto closing = connection;
        closing.close();
        co_await phone.closeAndWait();
    }());
}

// No menu command starts a quick tunnel; one that ran before a key reset runs again after it.
TEST_F(HostControllerTest, AQuickTunnelThatRanBeforeAKeyResetIsStartedAgain) {
    auto settings = configuration();
    // The fixture stands in for the tunnel program and prints the URL expected below.
    settings.cloudflaredCandidates =
        std::vector<std::string>{std::string(TRANSPORT_FIXTURES) + "/cloudflared-prints-url"};
    HostController controller(keychain, defaults, settings);
    ASSERT_TRUE(eventually([&] { return isSharing(controller); }));
    HostControllerTestAccess::startTunnel(controller);
    ASSERT_TRUE(
        eventually([&] { return controller.status().kind() == HostStatus::Kind::exposed; }));
    const QString url = controller.tunnelURL();
    EXPECT_EQ(url, "https://seasonal-deck-organisms-sf.trycloudflare.com");
    const QString code = controller.connectionCode();
    std::vector<QString> urls;
    QObject::connect(&controller, &HostController::tunnelURLChanged,
                     [&] { urls.push_back(controller.tunnelURL()); });

    controller.resetAPIKey();

    ASSERT_TRUE(eventually([&] {
        return controller.status().kind() == HostStatus::Kind::exposed &&
               controller.connectionCode() != code && isSharing(controller);
    }));
    // During the reset, the URL is cleared once and then set back to the same one, so the tunnel
    // was stopped and started again.
    EXPECT_EQ(urls, (std::vector<QString>{QString(), url}));
    EXPECT_TRUE(controller.lastError().isNull());
}

// Settings that could not be read, or cannot be stored, are said in the error line for as long
// as the program runs: a start that clears other failures leaves that line.
// A path as a line shows it: left to right whatever the line's direction.
QString isolated(const std::filesystem::path& path) {
    // U+2066 opens a left-to-right isolate and U+2069 closes it, so the path keeps its own
    // direction inside text of either direction.
    return QChar(0x2066) + QString::fromStdString(path.string()) + QChar(0x2069);
}

TEST_F(HostControllerTest, SettingsThatCannotBeReadOrStoredAreSaidAndSharingWorksOnDefaults) {
    PlatformTests::TemporaryFolder folder;
    const auto file = folder.path() / Platform::UserDefaults::fileName;
    struct Case {
        const char* what;
        std::function<void()> make;
        std::function<QString(const Platform::UserDefaults&)> line;
    };
    const std::vector<Case> cases = {
        {"cut off",
         [&] {
             // The JSON ends before its closing brace, so the file cannot be read.
             std::ofstream(file) << R"({"relayOverride": "https://relay.example.net", "mine": 1)";
         },
         [](const Platform::UserDefaults& settings) {
             // keptAs names the place where the unreadable file was kept.
             return "设置文件无法读取，Zembly 已使用默认设置启动。原文件保留在 " +
                    isolated(settings.problem()->keptAs) + "。";
         }},
        {"a folder", [&] { std::filesystem::create_directories(file / "mine"); },
         [&](const Platform::UserDefaults&) {
             // A folder with an entry in it sits at the settings path, so the settings cannot be
             // saved there.
             return "设置无法保存：" + isolated(file) +
                    " 是一个文件夹。Zembly 本次使用默认设置，更改不会被保留。";
         }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        // The previous case's file or folder is removed, so each case starts with nothing at the
        // path.
        std::filesystem::remove_all(file);
        test.make();
        Platform::UserDefaults settings(file);
        // The value is held in memory even though it was not read or cannot be stored, and it
        // points the controller at the test relay.
        settings.setString(P2P::DefaultRelays::settingKey, relay.url());
        const QString line = test.line(settings);

        HostController controller(keychain, settings, configuration());
        ASSERT_TRUE(eventually([&] { return isSharing(controller); }));
        // The settings message is still the error line after a successful start, and it stays
        // after two more passes.
        EXPECT_EQ(controller.lastError(), line);
        EXPECT_EQ(pairingCode(controller).sessionToken,
                  settings.string(HostController::sessionTokenKey));
        ASSERT_TRUE(passesGoBy(controller, 2));
        EXPECT_EQ(controller.lastError(), line);
    }
    // The second case's folder is still there with its entry: the settings were never written over
    // it.
    EXPECT_TRUE(std::filesystem::exists(file / "mine"));
}

TEST(HostControllerAddressTests, PrivateAddressesAreTheTextPrefixesOfPrivateIPv4Ranges) {
    // The addresses are matched as text, with or without a port. A bracketed IPv6 address, the
    // empty string and a bare "172." are not private, while the rows with a doubled dot or a plus
    // sign pin the result for malformed text.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"10.0.0.5:1", true},        {"172.16.0.1", true},    {"172.31.255.255:9", true},
        {"127.0.0.1:4433", true},    {"192.168.1.20:50000", true},
        {"100.64.0.1:1", false},     {"172.15.0.1", false},   {"172.32.0.1", false},
        {"172.", false},             {"[fe80::1]:4433", false}, {"", false},
        {"172..16.1", true},         {"172.+16.0.1", true},   {"8.8.8.8:53", false},
    };
    for (const auto& [address, isPrivate] : cases) {
        EXPECT_EQ(HostController::isPrivateIP(address), isPrivate) << address;
    }
}

} // namespace
