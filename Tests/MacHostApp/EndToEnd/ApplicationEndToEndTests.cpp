// The application as a person meets it: `zembly` in a network namespace of its own (its ports are
// fixed) on an X server with a tray host of the test's own, with the test services' Secret
// Service, a fake model server and a relay. Started with the model server running, it shares by
// itself; its window shows a QR code, read here from the screen as a phone's camera would, and a
// phone with that code chats with the model server. The window's close button leaves the program
// running, a second launch or the tray host's end brings the window back, and SIGTERM ends the
// program as "Quit Zembly" does.

#include "IsolatedApplicationTest.hpp"
#include "Support/PipedProgram.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using std::chrono::steady_clock;

// The standard output of a command run to its end.
std::string outputOf(const std::string& command) {
    std::unique_ptr<std::FILE, decltype(&::pclose)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        return {};
    std::string output;
    std::array<char, 4096> buffer{};
    while (const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) {
        output.append(buffer.data(), read);
    }
    return output;
}

std::string withoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The text of the QR code on the screen, when there is one.
std::string pairingCodeOnScreen(const std::filesystem::path& screenshot) {
    if (!runCommand({ZEMBLY_SCREENSHOT_PROGRAM, screenshot.string()}))
        return {};
    return withoutLineEnd(
        outputOf("zbarimg --quiet --raw '" + screenshot.string() + "' 2>/dev/null"));
}

// How many windows of class "zembly" `xwininfo -root -tree` shows inside trayer's panel.
int iconsDockedInTrayHost() {
    std::istringstream lines(outputOf("xwininfo -root -tree 2>/dev/null"));
    std::string line;
    std::size_t panelIndent = std::string::npos;
    int icons = 0;
    while (std::getline(lines, line)) {
        const std::size_t indent = line.find_first_not_of(' ');
        if (line.find("(\"panel\" \"trayer\")") != std::string::npos) {
            panelIndent = indent;
        } else if (panelIndent != std::string::npos && indent <= panelIndent) {
            panelIndent = std::string::npos; // past the panel's subtree
        } else if (panelIndent != std::string::npos &&
                   line.find("(\"zembly\" \"Zembly\")") != std::string::npos) {
            ++icons;
        }
    }
    return icons;
}

// The application's normal windows as "ID viewable" or "ID hidden", one a line.
std::string applicationWindows() {
    return outputOf(std::string(ZEMBLY_WINDOW_PROGRAM) + " windows");
}

long long millisecondsSince(steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - start)
        .count();
}

// The application with everything it meets of the test's own, and a runtime folder too, so that
// no other test's Zembly is the one it finds running or shows.
class ApplicationEndToEndTest : public MacHostAppTests::IsolatedApplicationTest {
protected:
    ApplicationEndToEndTest() : IsolatedApplicationTest("zembly-app") {}

    void SetUp() override {
        IsolatedApplicationTest::SetUp();
        if (setUpEnded())
            return;
        std::filesystem::create_directories(ZEMBLY_SCREENSHOTS_DIR);
    }

    std::string settings() const { return "XDG_CONFIG_HOME=" + config.path().string(); }

    // `zembly` in the namespace; its first line of output is its process id.
    std::vector<std::string> application() const {
        auto command =
            network->command({"env", "-u", "ZEMBLY_RELAY", settings(),
                              "XDG_RUNTIME_DIR=" + runtime.path().string(), ZEMBLY_APPLICATION});
        command.insert(command.begin(), {"sh", "-c", "echo $$; exec \"$@\"", "sh"});
        return command;
    }

    std::vector<std::string> phone(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"env", settings(), ZEMBLY_PHONE_PROGRAM});
        return network->command(arguments);
    }

    // Waits for the peer-to-peer host, then reads the pairing code from the screen.
    std::string startSharingAndReadTheCode(TestSupport::PipedProgram& started,
                                           const std::string& screenshotName) {
        // The host says when it is up; the pairing code follows at once.
        EXPECT_TRUE(started.readLine().starts_with("[iroh-host] relay=http://127.0.0.1:3340"));
        const auto screenshot = std::filesystem::path(ZEMBLY_SCREENSHOTS_DIR) / screenshotName;
        std::string code;
        // Each look at the screen takes a screenshot program's run: a bounded number of looks.
        for (int look = 0; look < 100 && code.empty(); ++look)
            code = pairingCodeOnScreen(screenshot);
        EXPECT_FALSE(code.empty()) << "no QR code on the screen; see " << screenshot;
        return code;
    }

    PlatformTests::TemporaryFolder runtime;
};

TEST_F(ApplicationEndToEndTest, SharesByItselfAndAPhoneChatsWithTheCodeReadFromTheScreen) {
    TestSupport::PipedProgram started(application());
    ASSERT_GT(std::stoi(started.readLine()), 0);
    const std::string code = startSharingAndReadTheCode(started, "application.png");
    ASSERT_FALSE(code.empty());

    EXPECT_EQ(iconsDockedInTrayHost(), 1) << outputOf("xwininfo -root -tree 2>/dev/null");

    TestSupport::PipedProgram chat(phone({code}));
    std::string said;
    for (std::string line = chat.readLine(); !line.empty(); line = chat.readLine()) {
        said += line + '\n';
    }
    EXPECT_NE(said.find("model llama3.2:latest\n"), std::string::npos) << said;
    EXPECT_NE(said.find("token Hello\n"), std::string::npos) << said;
    EXPECT_TRUE(said.ends_with("done\n")) << said;
}

TEST_F(ApplicationEndToEndTest,
       OutlivesItsWindowShowsItAgainWhenLaunchedAndEndsOnSIGTERMTellingThePhone) {
    TestSupport::PipedProgram started(application());
    const pid_t pid = std::stoi(started.readLine());
    const std::string code = startSharingAndReadTheCode(started, "application-lifecycle.png");
    ASSERT_FALSE(code.empty());
    TestSupport::PipedProgram connected(phone({"--stay", code}));
    ASSERT_EQ(connected.readLine(), "connected");

    // The window's close button: the window goes; the program, its proxy and its icon stay.
    const std::string shown = applicationWindows();
    ASSERT_THAT(shown, testing::MatchesRegex("0x[0-9a-f]+ viewable\n"));
    const std::string window = shown.substr(0, shown.find(' '));
    ASSERT_TRUE(runCommand({ZEMBLY_WINDOW_PROGRAM, "close", window}));
    ASSERT_TRUE(runCommand({ZEMBLY_WINDOW_PROGRAM, "await", window, "hidden"}));
    EXPECT_EQ(applicationWindows(), window + " hidden\n");
    const std::string proxyAnswer = outputOf("ip netns exec " + network->name() +
                                             " curl --silent --output /dev/null --write-out "
                                             "'%{http_code}' http://127.0.0.1:11435/api/tags");
    EXPECT_EQ(proxyAnswer, "401") << "the proxy no longer answers";
    EXPECT_EQ(iconsDockedInTrayHost(), 1);

    // A second launch shows the window and ends at once: one program, one window, one icon.
    const auto launched = steady_clock::now();
    TestSupport::PipedProgram second(application());
    EXPECT_EQ(second.wait(), 0);
    RecordProperty("secondLaunchMilliseconds", std::to_string(millisecondsSince(launched)));
    ASSERT_TRUE(runCommand({ZEMBLY_WINDOW_PROGRAM, "await", window, "viewable"}));
    EXPECT_EQ(applicationWindows(), window + " viewable\n");
    EXPECT_EQ(iconsDockedInTrayHost(), 1);

    // Closed to the tray again, and the tray host goes: the window comes back within reach.
    ASSERT_TRUE(runCommand({ZEMBLY_WINDOW_PROGRAM, "close", window}));
    ASSERT_TRUE(runCommand({ZEMBLY_WINDOW_PROGRAM, "await", window, "hidden"}));
    display->endTrayHost();
    ASSERT_TRUE(runCommand({ZEMBLY_WINDOW_PROGRAM, "await", window, "viewable"}));

    // SIGTERM: the phone hears the connection close, not its idle time running out, and the
    // program ends with status 0.
    const auto signalled = steady_clock::now();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_THAT(connected.readLine(),
                testing::StartsWith("closed: the peer closed the connection"));
    RecordProperty("phoneToldMilliseconds", std::to_string(millisecondsSince(signalled)));
    EXPECT_EQ(started.wait(), 0);
    RecordProperty("exitMilliseconds", std::to_string(millisecondsSince(signalled)));
}

} // namespace
