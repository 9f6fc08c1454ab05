// The controller on a session bus of the test's own, whose keyring starts late or is locked
// when the controller starts: it waits for the keys, makes none meanwhile, and shares with the
// same keys and pairing once the keyring can give them.

#include "ControllerEnvironment.hpp"
#include "ControllerProbes.hpp"
#include "Eventually.hpp"
#include "MacHostApp/Controller/HostController.hpp"
#include "Shared/Rendezvous/PairingCode.hpp"
#include "Support/OwnSecretService.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace MacHostApp;
using MacHostCore::HostStatus;

namespace {

using MacHostAppTests::eventually;
using MacHostAppTests::isSharing;
using MacHostAppTests::pairingCode;
using MacHostAppTests::passesGoBy;
using TestSupport::OwnKeyring;

class HostControllerKeyringTest : public testing::Test,
                                  protected MacHostAppTests::ControllerEnvironment {
protected:
    // The pairing that a first start made, with the keyring up.
    Shared::PairingCode pairOnce() {
        HostController first(keychain, defaults, configuration());
        EXPECT_TRUE(eventually([&] { return isSharing(first); }));
        return pairingCode(first);
    }

    PlatformTests::TemporaryFolder busFolder;
    PlatformTests::TemporaryFolder keyringFolder;
    TestSupport::OwnSessionBus bus{busFolder.path()};
    std::optional<OwnKeyring> keyring{std::in_place, keyringFolder.path()};
};

struct KeyringCase {
    const char* what;
    // Leaves the keyring as the controller finds it at its start.
    std::function<void(std::optional<OwnKeyring>&)> before;
    const char* reason;
};

TEST_F(HostControllerKeyringTest, AKeyringThatComesLateGivesBackTheSameKeysAndPairing) {
    const std::vector<KeyringCase> cases = {
        {"not running", [](std::optional<OwnKeyring>& running) { running.reset(); },
         "找不到密钥环服务"},
        {"locked", [](std::optional<OwnKeyring>&) { OwnKeyring::lockLogin(); }, "密钥环已锁定"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        if (!keyring)
            keyring.emplace(keyringFolder.path());
        const auto paired = pairOnce();
        test.before(keyring);

        HostController controller(keychain, defaults, configuration());
        ASSERT_TRUE(eventually([&] { return controller.keysUnavailable(); }));
        EXPECT_EQ(
            controller.lastError(),
            QString("无法从系统密钥环取得 Zembly 的 Key（%1）。请安装或解锁桌面的密钥环（GNOME "
                    "密钥环或 KWallet）；它可用后 Zembly 会自动继续。")
                .arg(test.reason));
        // An honest wait: no proxy, no badge, no code to wait for, no key to copy.
        ASSERT_TRUE(passesGoBy(controller, 3));
        EXPECT_EQ(controller.status().kind(), HostStatus::Kind::ready);
        EXPECT_FALSE(controller.proxyPort().has_value());
        EXPECT_TRUE(controller.apiKey().isEmpty());

        // The keyring comes up (or is unlocked by a new start of it).
        keyring.reset();
        keyring.emplace(keyringFolder.path());
        ASSERT_TRUE(eventually([&] { return isSharing(controller); }));
        EXPECT_FALSE(controller.keysUnavailable());
        EXPECT_TRUE(controller.lastError().isNull());
        const auto shared = pairingCode(controller);
        EXPECT_EQ(shared.apiKey, paired.apiKey);
        EXPECT_EQ(shared.macPublicKeyRaw, paired.macPublicKeyRaw);
        EXPECT_EQ(shared.endpointId, paired.endpointId);
        EXPECT_EQ(shared.sessionToken, paired.sessionToken);
        EXPECT_EQ(controller.apiKey().toStdString(),
                  keychain.read(HostController::keyService, HostController::apiKeyAccount));
    }
}

} // namespace
