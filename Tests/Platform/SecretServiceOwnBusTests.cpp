#include "Platform/SecretServiceKeychain.hpp"
#include "Support/PipedProgram.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace Platform {
namespace {

namespace fs = std::filesystem;

using TestSupport::PipedProgram;

// A session bus of its own with no services to activate, set as this process's session bus.
class OwnSessionBus {
public:
    explicit OwnSessionBus(const fs::path& directory)
        : daemon_({"dbus-daemon", "--config-file=" + writeConfig(directory).string(), "--nofork",
                   "--print-address=1"}) {
        // The daemon prints its address once it listens.
        const auto address = daemon_.readLine();
        if (address.empty()) {
            throw std::runtime_error("dbus-daemon gave no address");
        }
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }

private:
    static fs::path writeConfig(const fs::path& directory) {
        const auto config = directory / "bus.conf";
        std::ofstream(config) << "<busconfig><type>session</type>"
                              << "<listen>unix:dir=" << directory.string() << "</listen>"
                              << "<policy context=\"default\"><allow send_destination=\"*\"/>"
                              << "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy>"
                              << "</busconfig>";
        return config;
    }

    PipedProgram daemon_;
};

// Each test gives this process a session bus and a home of its own; a home that must stay
// empty stays empty: no secret may fall back to a file.
class SecretServiceOwnBusTest : public testing::Test {
protected:
    PlatformTests::TemporaryFolder home;
    PlatformTests::TemporaryFolder busDirectory;
    SecretServiceKeychain keychain;
    const KeychainItemAddress item{"com.zembly.test.own-bus", "api-key"};
    const KeychainItemAddress otherItem{"com.zembly.test.own-bus", "first-party-key"};
    const std::vector<std::uint8_t> data{1, 2, 3};

    void SetUp() override {
        for (const char* variable :
             {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
            setenv(variable, home.path().c_str(), 1);
        }
    }

    void expectEveryOperationToAnswer(KeychainStatus status) {
        EXPECT_EQ(keychain.addItem(otherItem, data), status);
        const auto read = keychain.copyMatching(item);
        EXPECT_EQ(read.status, status);
        EXPECT_FALSE(read.data.has_value());
        EXPECT_EQ(keychain.updateItem(item, data), status);
        EXPECT_EQ(keychain.deleteItem(item), status);
    }

    void expectHomeEmpty() { EXPECT_TRUE(fs::is_empty(home.path())); }
};

TEST_F(SecretServiceOwnBusTest, ADeadSessionBusGivesNotAvailable) {
    const auto deadSocket = busDirectory.path() / "no-bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + deadSocket.string()).c_str(), 1);
    expectEveryOperationToAnswer(Keychain::notAvailable);
    expectHomeEmpty();
}

TEST_F(SecretServiceOwnBusTest, ABusWithoutSecretServiceGivesNotAvailable) {
    const OwnSessionBus bus(busDirectory.path());
    expectEveryOperationToAnswer(Keychain::notAvailable);
    expectHomeEmpty();
}

TEST_F(SecretServiceOwnBusTest, ALockedCollectionGivesInteractionNotAllowedWithoutAPrompt) {
    const OwnSessionBus bus(busDirectory.path());
    PipedProgram keyring(
        {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"});
    keyring.write("own-bus-password");
    keyring.closeInput();
    ASSERT_EQ(
        PipedProgram({"gdbus", "wait", "--session", "--timeout", "30", "org.freedesktop.secrets"})
            .wait(),
        0);
    ASSERT_EQ(keychain.addItem(item, data), Keychain::success);

    ASSERT_EQ(PipedProgram({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                            "--object-path", "/org/freedesktop/secrets", "--method",
                            "org.freedesktop.Secret.Service.Lock",
                            "['/org/freedesktop/secrets/collection/login']"})
                  .wait(),
              0);
    expectEveryOperationToAnswer(Keychain::interactionNotAllowed);
}

} // namespace
} // namespace Platform
