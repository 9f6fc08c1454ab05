// The controller on real parts: the desktop's Secret Service, a fake model server, a relay of
// ours on loopback, the proxy and the peer-to-peer host, and a phone played by the chat client.

#include "Collect.hpp"
#include "ControllerEnvironment.hpp"
#include "Eventually.hpp"
#include "Fixtures/FakeModelServer.hpp"
#include "Fixtures/HttpTestClient.hpp"
#include "MacHostApp/Controller/HostController.hpp"
#include "P2P/Address/DefaultRelays.hpp"
#include "RelayCore/Client/IrohChatClient.hpp"
#include "Shared/Rendezvous/PairingCode.hpp"
#include "Support/EventLoopThread.hpp"
#include "Support/TemporaryFolder.hpp"

#include <QTest>

#include <asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace MacHostApp;
using MacHostCore::HostStatus;
using MacHostCore::OllamaState;

namespace {

using MacHostAppTests::eventually;

class HostControllerTest : public testing::Test, protected MacHostAppTests::ControllerEnvironment {
protected:
    static bool isSharing(const HostController& controller) {
        return !controller.connectionCode().isNull();
    }
    static Shared::PairingCode pairingCode(const HostController& controller) {
        auto code = Shared::PairingCode::decode(controller.connectionCode().toStdString());
        if (!code) throw std::runtime_error("the published pairing code does not decode");
        return *code;
    }

    // Waits for `passes` more passes of the monitoring loop.
    static bool passesGoBy(HostController& controller, int passes) {
        int seen = 0;
        auto connection = QObject::connect(&controller, &HostController::ollamaStateChanged,
                                           [&] { ++seen; });
        const bool done = eventually([&] { return seen >= passes; });
        QObject::disconnect(connection);
        return done;
    }
};

TEST_F(HostControllerTest, CreationProvisionsBothKeysOnceAndALaterControllerReadsThem) {
    QString first;
    {
        HostController controller(keychain, defaults, configuration(unusedPort()));
        ASSERT_TRUE(eventually([&] { return !controller.apiKey().isEmpty(); }));
        first = controller.apiKey();
    }
    EXPECT_TRUE(first.startsWith("sk-qz-"));
    EXPECT_EQ(keychain.read(HostController::keyService, HostController::apiKeyAccount),
              first.toStdString());
    const std::string firstParty =
        keychain.read(HostController::keyService, HostController::firstPartyKeyAccount);
    EXPECT_TRUE(firstParty.starts_with("sk-qz-"));
    EXPECT_NE(firstParty, first.toStdString());

    HostController again(keychain, defaults, configuration(unusedPort()));
    ASSERT_TRUE(eventually([&] { return !again.apiKey().isEmpty(); }));
    EXPECT_EQ(again.apiKey(), first);
    EXPECT_TRUE(again.lastError().isNull());
}

TEST_F(HostControllerTest, SharesByItselfAndAPhoneWithThePairingCodeChatsThroughTheProxy) {
    HostController controller(keychain, defaults, configuration());
    ASSERT_TRUE(eventually([&] { return isSharing(controller); }));

    EXPECT_EQ(controller.status().kind(), HostStatus::Kind::serving);
    EXPECT_TRUE(controller.lastError().isNull());
    const auto code = pairingCode(controller);
    EXPECT_EQ(code.deviceName, "Test Desk");
    EXPECT_EQ(code.apiKey,
              keychain.read(HostController::keyService, HostController::firstPartyKeyAccount));
    EXPECT_EQ(code.sessionToken, defaults.string(HostController::sessionTokenKey));
    EXPECT_EQ(code.macPublicKeyRaw.size(), 32u);
    EXPECT_TRUE(code.endpointId.has_value());
    ASSERT_TRUE(code.irohTicket.has_value());

    TestSupport::EventLoopThread phoneLoop;
    auto phone = RelayCore::IrohChatClient::create(phoneLoop.executor(), *code.irohTicket,
                                                   std::nullopt, {}, true);
    phoneLoop.run(phone->start());
    EXPECT_EQ(phoneLoop.run(phone->listModels()),
              (std::vector<std::string>{"llama3.2:latest", "qwen3:8b"}));
    const auto chat = phoneLoop.run(RelayCoreTests::collect(
        phone->streamChat("llama3.2:latest", {Shared::ChatMessage{.content = "Hi"}})));
    RelayCoreTests::rethrow(chat.error);
    ASSERT_FALSE(chat.values.empty());
    EXPECT_TRUE(std::holds_alternative<Shared::ChatDelta::Done>(chat.values.back().value));
    EXPECT_NE(std::find(chat.values.begin(), chat.values.end(), Shared::ChatDelta::token("Hello")),
              chat.values.end());
    // The request reached the model server through the proxy, without the key.
    const auto requests = modelServer.requests();
    const auto chatRequest = std::find_if(requests.begin(), requests.end(),
                                          [](const auto& seen) { return seen.target == "/api/chat"; });
    ASSERT_NE(chatRequest, requests.end());
    EXPECT_FALSE(chatRequest->header("Authorization").has_value());

    ASSERT_TRUE(eventually([&] { return controller.connectedClients() == 1; }));
    // Direct over this machine's own addresses: private ones in a lab, public ones on a server.
    ASSERT_TRUE(eventually([&] {
        return controller.hostTransport() == "局域网直连" || controller.hostTransport() == "P2P 直连";
    }));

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
    ASSERT_TRUE(passesGoBy(controller, 2));
    EXPECT_FALSE(controller.proxyPort().has_value());

    Fixtures::FakeModelServer lateServer(port);
    ASSERT_TRUE(eventually([&] { return isSharing(controller); }));

    controller.toggleSharing();
    ASSERT_TRUE(eventually([&] { return !controller.proxyPort().has_value(); }));
    ASSERT_TRUE(passesGoBy(controller, 3));
    EXPECT_FALSE(controller.proxyPort().has_value());
    EXPECT_EQ(controller.status().kind(), HostStatus::Kind::ready);
}

TEST_F(HostControllerTest, AFailedAutomaticStartIsReportedAndNotRetried) {
    asio::io_context context;
    asio::ip::tcp::acceptor taken(context, {asio::ip::make_address("127.0.0.1"), 0});
    auto settings = configuration();
    settings.proxyListenPort = taken.local_endpoint().port();
    HostController controller(keychain, defaults, settings);

    ASSERT_TRUE(eventually([&] { return controller.lastError().startsWith("代理启动失败: "); }));
    ASSERT_TRUE(passesGoBy(controller, 3));
    EXPECT_FALSE(controller.proxyPort().has_value());
    EXPECT_EQ(controller.status().kind(), HostStatus::Kind::ready);
}

TEST_F(HostControllerTest, StartingWithoutARunningModelServerSaysSo) {
    HostController controller(keychain, defaults, configuration(unusedPort()));
    ASSERT_TRUE(eventually([&] { return controller.status().kind() == HostStatus::Kind::ollamaNotInstalled; }));

    controller.toggleSharing();

    ASSERT_TRUE(eventually([&] { return !controller.lastError().isNull(); }));
    EXPECT_EQ(controller.lastError(), "Ollama 未运行, 无法开启代理");
    EXPECT_FALSE(controller.proxyPort().has_value());
}

TEST_F(HostControllerTest, AHostThatCannotStartLeavesTheProxyRunningWithoutACode) {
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
    QObject::connect(&controller, &HostController::proxyPortChanged, [&] {
        if (controller.proxyPort()) ++starts;
    });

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
        return isSharing(controller) && pairingCode(controller).irohTicket != before.irohTicket;
    }));

    const auto after = pairingCode(controller);
    EXPECT_NE(controller.apiKey(), apiKeyBefore);
    EXPECT_NE(after.apiKey, before.apiKey);
    EXPECT_NE(after.endpointId, before.endpointId);
    EXPECT_NE(after.sessionToken, before.sessionToken);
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
    EXPECT_NE(controller.apiKey(), apiKeyBefore);
    EXPECT_EQ(controller.connectionCode(), code);
    EXPECT_EQ(controller.status().kind(), HostStatus::Kind::serving);
}

TEST_F(HostControllerTest, APeerToPeerSecretThatCannotBeResetIsReported) {
    HostController controller(keychain, defaults, configuration());
    ASSERT_TRUE(eventually([&] { return isSharing(controller); }));
    const QString code = controller.connectionCode();
    keychain.refuse(HostController::irohSecretAccount);

    controller.resetAPIKey();

    ASSERT_TRUE(eventually([&] { return controller.lastError().startsWith("重置 Key 失败: "); }));
    EXPECT_EQ(controller.connectionCode(), code);
}

TEST_F(HostControllerTest, AKeyTheKeychainCannotGiveIsShownAndStaysShownWhileSharing) {
    keychain.refuse(HostController::apiKeyAccount);
    HostController controller(keychain, defaults, configuration());

    ASSERT_TRUE(eventually([&] { return isSharing(controller); }));
    EXPECT_TRUE(controller.apiKey().isEmpty());
    EXPECT_TRUE(controller.lastError().startsWith("无法从系统密钥环取得 Key: "))
        << controller.lastError().toStdString();
}

TEST_F(HostControllerTest, AnIdentityThatCannotBeLoadedIsReportedInsteadOfAWaitForACode) {
    keychain.refuse(HostController::identityAccount);
    HostController controller(keychain, defaults, configuration());

    ASSERT_TRUE(eventually(
        [&] { return controller.lastError().startsWith("开启安全远程连接失败: "); }));
    EXPECT_EQ(controller.status().kind(), HostStatus::Kind::serving);
    EXPECT_TRUE(controller.connectionCode().isNull());
}

TEST_F(HostControllerTest, WithTheLibraryRelaysChosenEachCodeIsAlsoWrittenForTheUserAlone) {
    PlatformTests::TemporaryFolder desktop;
    const auto configHome = Platform::UserDefaults::standard().file().parent_path().parent_path();
    std::ofstream(configHome / "user-dirs.dirs")
        << "XDG_DESKTOP_DIR=\"" << desktop.path().string() << "\"\n";
    ::setenv("ZEMBLY_RELAY", "defaults", 1);
    HostController controller(keychain, defaults, configuration());
    ASSERT_TRUE(eventually([&] { return isSharing(controller); }));
    const auto file = desktop.path() / HostController::pairingCodeFileName;
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(file); }));
    ::unsetenv("ZEMBLY_RELAY");

    std::ifstream input(file);
    const std::string written((std::istreambuf_iterator<char>(input)), {});
    EXPECT_EQ(written, controller.connectionCode().toStdString());
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(HostControllerAddressTests, PrivateAddressesAreTheTextPrefixesOfPrivateIPv4Ranges) {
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
