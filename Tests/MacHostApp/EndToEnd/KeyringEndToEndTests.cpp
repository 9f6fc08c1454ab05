// The application whose keyring comes up late, seen from outside: `zembly` on an X server, in a
// network namespace and on a session bus of the test's own, where the test decides when the
// Secret Service runs. It pairs once; started again while the keyring is down it waits (no
// proxy, nothing made); once the keyring is up it shares again with the same keys, and a phone
// paired before still chats.

#include "IsolatedApplicationTest.hpp"
#include "Shared/Rendezvous/PairingCode.hpp"
#include "Support/OwnSecretService.hpp"
#include "Support/PipedProgram.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using TestSupport::PipedProgram;

// Reads the program's lines up to the first that starts with `prefix`; false at its end.
bool readUntil(PipedProgram& program, std::string_view prefix, std::string& said) {
    for (std::string line = program.readLine(); !line.empty(); line = program.readLine()) {
        said += line + '\n';
        if (line.starts_with(prefix))
            return true;
    }
    return false;
}

// The content of `folder`/`name` once a writer has put it there (closed or renamed into place).
std::optional<std::string> waitForFile(const fs::path& folder, const std::string& name,
                                       std::chrono::milliseconds limit) {
    const Platform::FileDescriptor watch(::inotify_init1(IN_CLOEXEC));
    if (!watch ||
        ::inotify_add_watch(watch.get(), folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0)
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (std::ifstream file(folder / name); file)
            return std::string(std::istreambuf_iterator<char>(file), {});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd events{watch.get(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&events, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char buffer[4096];
        [[maybe_unused]] const auto ignored = ::read(watch.get(), buffer, sizeof buffer);
    }
}

class KeyringEndToEndTest : public MacHostAppTests::IsolatedApplicationTest {
protected:
    KeyringEndToEndTest() : IsolatedApplicationTest("zembly-keyring") {}

    void SetUp() override {
        IsolatedApplicationTest::SetUp();
        if (setUpEnded())
            return;
        // The application writes each pairing code to the desktop as it publishes it.
        std::ofstream(config.path() / "user-dirs.dirs")
            << "XDG_DESKTOP_DIR=\"" << desktop.path().string() << "\"\n";
    }

    // The application, its standard error merged into the output the test reads.
    PipedProgram startApplication() const {
        return PipedProgram(
            network->command({"sh", "-c", "exec \"$0\" \"$@\" 2>&1", "env", "ZEMBLY_RELAY=defaults",
                              "XDG_CONFIG_HOME=" + config.path().string(), ZEMBLY_APPLICATION}));
    }

    // The text of the pairing code that the application publishes next.
    std::optional<std::string> publishedCode() const {
        return waitForFile(desktop.path(), "zembly-demo-code.txt", std::chrono::seconds(30));
    }

    bool proxyAnswers() const {
        return runCommand(network->command(
            {"curl", "--silent", "--output", "/dev/null", "http://127.0.0.1:11435/api/tags"}));
    }

    void screenshot(const std::string& name) const {
        fs::create_directories(ZEMBLY_SCREENSHOTS_DIR);
        runCommand({ZEMBLY_SCREENSHOT_PROGRAM, std::string(ZEMBLY_SCREENSHOTS_DIR) + "/" + name});
    }

    PlatformTests::TemporaryFolder desktop;
    PlatformTests::TemporaryFolder busFolder;
    PlatformTests::TemporaryFolder keyringFolder;
};

TEST_F(KeyringEndToEndTest, AKeyringThatStartsLateKeepsThePairingAndSharingFollowsByItself) {
    const TestSupport::OwnSessionBus bus(busFolder.path());
    std::string said;

    std::optional<std::string> pairedText;
    {
        const TestSupport::OwnKeyring keyring(keyringFolder.path());
        auto application = startApplication();
        ASSERT_TRUE(readUntil(application, "[iroh-host] relay=", said)) << said;
        pairedText = publishedCode();
        ASSERT_TRUE(pairedText.has_value()) << said;
    }
    const auto paired = Shared::PairingCode::decode(*pairedText);
    ASSERT_TRUE(paired && paired->irohTicket) << *pairedText;
    fs::remove(desktop.path() / "zembly-demo-code.txt");

    // No keyring: the application says so and waits, and nothing listens for requests that
    // could only be turned away.
    auto application = startApplication();
    ASSERT_TRUE(
        readUntil(application, "zembly: waiting for the keys in the desktop's keyring", said))
        << said;
    EXPECT_FALSE(proxyAnswers());
    screenshot("keyring-late-waiting.png");

    const TestSupport::OwnKeyring keyring(keyringFolder.path());
    ASSERT_TRUE(readUntil(application, "[iroh-host] relay=", said)) << said;
    const auto sharedText = publishedCode();
    ASSERT_TRUE(sharedText.has_value()) << said;
    const auto shared = Shared::PairingCode::decode(*sharedText);
    ASSERT_TRUE(shared.has_value()) << *sharedText;
    EXPECT_EQ(shared->apiKey, paired->apiKey);
    EXPECT_EQ(shared->macPublicKeyRaw, paired->macPublicKeyRaw);
    EXPECT_EQ(shared->endpointId, paired->endpointId);
    EXPECT_EQ(shared->sessionToken, paired->sessionToken);
    EXPECT_TRUE(proxyAnswers());
    screenshot("keyring-late-sharing.png");

    // The phone paired before the restart chats with the code it was given then.
    PipedProgram phone(network->command(
        {"env", "XDG_CONFIG_HOME=" + config.path().string(), ZEMBLY_PHONE_PROGRAM, *pairedText}));
    std::string chat;
    for (std::string line = phone.readLine(); !line.empty(); line = phone.readLine())
        chat += line + '\n';
    EXPECT_NE(chat.find("token Hello\n"), std::string::npos) << chat;
    EXPECT_TRUE(chat.ends_with("done\n")) << chat;
}

} // namespace
