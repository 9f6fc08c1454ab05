/*
 * Runs SecretServiceKeychain against a session bus and a keyring started by the test itself
 * through OwnSessionBus and OwnKeyring, so the keyring's presence and lock state can be
 * controlled. SetUp points home and the XDG data, config and runtime directories at an empty
 * temporary folder. Each test checks the status every operation answers and that nothing is
 * written into that folder. One keychain object serves before, during and after a keyring runs,
 * showing it reaches a Secret Service that appears later.
 */
#include "Platform/SecretServiceKeychain.hpp"
#include "Support/OwnSecretService.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace Platform {
namespace {

namespace fs = std::filesystem;

using TestSupport::OwnKeyring;
using TestSupport::OwnSessionBus;

// Each test gives this process a session bus and a home of its own; a home that must stay
// empty stays empty: no secret may fall back to a file.
class SecretServiceOwnBusTest : public testing::Test {
protected:
    PlatformTests::TemporaryFolder home;
    PlatformTests::TemporaryFolder busDirectory;
    PlatformTests::TemporaryFolder keyringFolder;
    // Built before any test sets the bus address, so it must find the bus when an operation runs,
    // not when it is constructed.
    SecretServiceKeychain keychain;
    const KeychainItemAddress item{"com.zembly.test.own-bus", "api-key"};
    const KeychainItemAddress otherItem{"com.zembly.test.own-bus", "first-party-key"};
    const std::vector<std::uint8_t> data{1, 2, 3};

    void SetUp() override {
        for (const char* variable :
             {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
            // Every variable gets the same folder, so a file written through any of them shows up
            // in expectHomeEmpty.
            setenv(variable, home.path().c_str(), 1);
        }
    }

    // The add goes to otherItem, never added, so in the locked case it cannot answer duplicateItem
    // instead of the status under test.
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
    const OwnKeyring keyring(keyringFolder.path());
    ASSERT_EQ(keychain.addItem(item, data), Keychain::success);

    // Locked after the add, so the item exists; each operation must then report
    // interactionNotAllowed rather than wait on an unlock prompt.
    OwnKeyring::lockLogin();
    expectEveryOperationToAnswer(Keychain::interactionNotAllowed);
}

// The desktop's keyring may start after us, or restart: the same keychain reaches it then,
// and finds the items it holds.
TEST_F(SecretServiceOwnBusTest, ASecretServiceThatComesLateOrComesBackIsReached) {
    const OwnSessionBus bus(busDirectory.path());
    expectEveryOperationToAnswer(Keychain::notAvailable);

    auto keyring = std::make_unique<OwnKeyring>(keyringFolder.path());
    ASSERT_EQ(keychain.addItem(item, data), Keychain::success);
    // With the keyring gone, the same keychain must answer notAvailable again.
    keyring.reset();
    expectEveryOperationToAnswer(Keychain::notAvailable);

    // The new keyring uses the same folder, so the item added earlier is expected to be found.
    keyring = std::make_unique<OwnKeyring>(keyringFolder.path());
    const auto read = keychain.copyMatching(item);
    EXPECT_EQ(read.status, Keychain::success);
    ASSERT_TRUE(read.data.has_value());
    EXPECT_EQ(std::vector<std::uint8_t>(read.data->bytes().begin(), read.data->bytes().end()),
              data);
    expectHomeEmpty();
}

} // namespace
} // namespace Platform
