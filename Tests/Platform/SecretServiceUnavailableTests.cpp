/*
 * Checks that SecretServiceKeychain reports notAvailable for every operation when no Secret
 * Service can be reached, and that it writes no fallback file. TemporaryDirectory supplies scratch
 * folders, and BusWithoutServices starts a private dbus-daemon that owns no names and reads back
 * its address. The fixture points HOME and the XDG data and config directories at one empty
 * folder. One test sets the session bus address to a socket that does not exist; the other sets it
 * to the private daemon.
 */
#include "Platform/SecretServiceKeychain.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp so the daemon inherits this process's environment.
extern char** environ;

namespace Platform {
namespace {

namespace fs = std::filesystem;

// A fresh directory that is removed again.
struct TemporaryDirectory {
    // Two random numbers make the folder name unlikely to clash with another run.
    fs::path path = [] {
        std::random_device random;
        auto directory = fs::temp_directory_path() /
                         ("zembly-keychain-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(directory);
        return directory;
    }();
    // Removes the folder and everything under it, sockets included.
    ~TemporaryDirectory() { fs::remove_all(path); }
};

// A session bus of its own with no services to activate: nothing owns the Secret Service name.
class BusWithoutServices {
public:
    explicit BusWithoutServices(const fs::path& directory) {
        const auto config = directory / "bus.conf";
        // The policy allows any send, receive and name ownership, and unix:dir makes the daemon
        // create its socket inside directory.
        std::ofstream(config) << "<busconfig><type>session</type>"
                              << "<listen>unix:dir=" << directory.string() << "</listen>"
                              << "<policy context=\"default\"><allow send_destination=\"*\"/>"
                              << "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy>"
                              << "</busconfig>";
        // The daemon's standard output goes into this pipe so the address it prints can be read.
        int output[2];
        if (pipe(output) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child the write end becomes stdout and the read end is closed, so only the parent
        // reads.
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        const std::string configArgument = "--config-file=" + config.string();
        std::vector<std::string> arguments{"dbus-daemon", configArgument, "--nofork",
                                           "--print-address=1"};
        // posix_spawnp takes non-const char pointers; the strings in arguments outlive the call.
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        const int spawned =
            posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its copy of the write end, so read sees end of file if the daemon
        // exits without printing.
        close(output[1]);
        if (spawned != 0) {
            close(output[0]);
            throw std::runtime_error("dbus-daemon could not be started");
        }
        // The daemon prints its address once it listens.
        char c = 0;
        // Reads one byte at a time up to the newline; on end of file or error the address may stay
        // empty, which the test asserts against.
        while (read(output[0], &c, 1) == 1 && c != '\n') {
            address_ += c;
        }
        close(output[0]);
    }

    // SIGTERM, then waitpid, so no zombie process remains after the test.
    ~BusWithoutServices() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

    BusWithoutServices(const BusWithoutServices&) = delete;
    BusWithoutServices& operator=(const BusWithoutServices&) = delete;

    const std::string& address() const { return address_; }

private:
    pid_t pid_ = 0;
    std::string address_;
};

// Each test points this process's session bus at a place without a Secret Service, and gives
// it an empty home, which must stay empty: no secret may fall back to a file.
class SecretServiceUnavailableTest : public testing::Test {
protected:
    TemporaryDirectory home;

    void SetUp() override {
        // All three variables share the one empty folder, so any file a fallback writes lands
        // there.
        for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            setenv(variable, home.path.c_str(), 1);
        }
    }

    void expectEveryOperationUnavailable() {
        // A fresh keychain on each call, built after the test has set the bus address.
        SecretServiceKeychain keychain;
        const KeychainItemAddress item{"com.zembly.test.unavailable", "api-key"};
        const std::vector<std::uint8_t> data{1, 2, 3};
        EXPECT_EQ(keychain.addItem(item, data), Keychain::notAvailable);
        const auto read = keychain.copyMatching(item);
        EXPECT_EQ(read.status, Keychain::notAvailable);
        EXPECT_FALSE(read.data.has_value());
        EXPECT_EQ(keychain.updateItem(item, data), Keychain::notAvailable);
        EXPECT_EQ(keychain.deleteItem(item), Keychain::notAvailable);
    }

    // Only a file named bus.conf or a socket may appear anywhere below directory; any other entry
    // fails with its path.
    void expectNothingWrittenUnder(const fs::path& directory) {
        for (const auto& entry : fs::recursive_directory_iterator(directory)) {
            const auto name = entry.path().filename().string();
            EXPECT_TRUE(name == "bus.conf" || entry.is_socket()) << entry.path();
        }
    }
};

TEST_F(SecretServiceUnavailableTest, ADeadSessionBusGivesNotAvailable) {
    const auto deadSocket = home.path / "no-bus";
    // The address names a socket file that does not exist, inside the empty home.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + deadSocket.string()).c_str(), 1);
    expectEveryOperationUnavailable();
    expectNothingWrittenUnder(home.path);
}

TEST_F(SecretServiceUnavailableTest, ABusWithoutSecretServiceGivesNotAvailable) {
    TemporaryDirectory busDirectory;
    const BusWithoutServices bus(busDirectory.path);
    // An empty address means nothing was read from the daemon, so the rest of the test would not
    // point at it.
    ASSERT_FALSE(bus.address().empty());
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    expectEveryOperationUnavailable();
    expectNothingWrittenUnder(home.path);
}

} // namespace
} // namespace Platform
