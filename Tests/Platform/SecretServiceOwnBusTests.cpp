#include "Platform/SecretServiceKeychain.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Platform {
namespace {

namespace fs = std::filesystem;

class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor = -1) : descriptor_(descriptor) {}
    FileDescriptor(FileDescriptor&& other) noexcept
        : descriptor_(std::exchange(other.descriptor_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            descriptor_ = std::exchange(other.descriptor_, -1);
        }
        return *this;
    }
    ~FileDescriptor() { reset(); }

    int get() const { return descriptor_; }
    void reset() {
        if (descriptor_ >= 0) {
            close(descriptor_);
            descriptor_ = -1;
        }
    }

private:
    int descriptor_;
};

// A program started from PATH with this process's environment, its standard input fed from
// `input` and its standard output readable; terminated when it is dropped.
class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> arguments, std::string_view input = {}) {
        int inputPipe[2];
        int outputPipe[2];
        if (pipe(inputPipe) != 0 || pipe(outputPipe) != 0) {
            throw std::runtime_error("pipe failed");
        }
        FileDescriptor inputRead(inputPipe[0]);
        FileDescriptor inputWrite(inputPipe[1]);
        FileDescriptor outputRead(outputPipe[0]);
        FileDescriptor outputWrite(outputPipe[1]);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, inputRead.get(), STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, outputWrite.get(), STDOUT_FILENO);
        for (const int descriptor :
             {inputRead.get(), inputWrite.get(), outputRead.get(), outputWrite.get()}) {
            posix_spawn_file_actions_addclose(&actions, descriptor);
        }
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            throw std::runtime_error(arguments[0] + " could not be started");
        }
        inputRead.reset();
        outputWrite.reset();
        if (!input.empty() && write(inputWrite.get(), input.data(), input.size()) < 0) {
            throw std::runtime_error("could not write to " + arguments[0]);
        }
        output_ = std::move(outputRead);
    }

    ~ChildProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line the program writes, without its line break.
    std::string readLine() {
        std::string line;
        char c = 0;
        while (read(output_.get(), &c, 1) == 1 && c != '\n') {
            line += c;
        }
        return line;
    }

    // Waits for the program to end; its exit status.
    int wait() {
        int status = 0;
        waitpid(std::exchange(pid_, 0), &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = 0;
    FileDescriptor output_;
};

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

    ChildProcess daemon_;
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
    const ChildProcess keyring(
        {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
        "own-bus-password");
    ASSERT_EQ(
        ChildProcess({"gdbus", "wait", "--session", "--timeout", "30", "org.freedesktop.secrets"})
            .wait(),
        0);
    ASSERT_EQ(keychain.addItem(item, data), Keychain::success);

    ASSERT_EQ(ChildProcess({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                            "--object-path", "/org/freedesktop/secrets", "--method",
                            "org.freedesktop.Secret.Service.Lock",
                            "['/org/freedesktop/secrets/collection/login']"})
                  .wait(),
              0);
    expectEveryOperationToAnswer(Keychain::interactionNotAllowed);
}

} // namespace
} // namespace Platform
