// The application as a person meets it: started with a model server already running, it shares
// by itself; its window shows a QR code, read here from the screen as a phone's camera would,
// and a phone with that code chats with the model server. Runs `zembly` in a network namespace
// of its own (its ports are fixed) under the test services' X server and Secret Service.

#include "NetworkNamespace.hpp"
#include "Support/PipedProgram.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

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

// The text of the QR code on the screen, when there is one.
std::string pairingCodeOnScreen(const std::filesystem::path& screenshot) {
    if (!runCommand({ZEMBLY_SCREENSHOT_PROGRAM, screenshot.string()}))
        return {};
    std::string code = outputOf("zbarimg --quiet --raw '" + screenshot.string() + "' 2>/dev/null");
    while (!code.empty() && (code.back() == '\n' || code.back() == '\r'))
        code.pop_back();
    return code;
}

// Whether `xwininfo -root -tree` shows a window of class "zembly" inside trayer's panel.
bool dockedInTrayHost(const std::string& tree) {
    std::istringstream lines(tree);
    std::string line;
    std::size_t panelIndent = std::string::npos;
    while (std::getline(lines, line)) {
        const std::size_t indent = line.find_first_not_of(' ');
        if (line.find("(\"panel\" \"trayer\")") != std::string::npos) {
            panelIndent = indent;
        } else if (panelIndent != std::string::npos && indent <= panelIndent) {
            panelIndent = std::string::npos; // past the panel's subtree
        } else if (panelIndent != std::string::npos &&
                   line.find("(\"zembly\" \"Zembly\")") != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(ApplicationEndToEndTests, SharesByItselfAndAPhoneChatsWithTheCodeReadFromTheScreen) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "network namespaces need root";
    if (std::getenv("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs the test services' X server";
    std::unique_ptr<NetworkNamespace> network;
    try {
        network = std::make_unique<NetworkNamespace>("zembly-app-" + std::to_string(::getpid()));
    } catch (const std::exception& error) {
        GTEST_SKIP() << error.what();
    }

    TestSupport::PipedProgram relay(network->command(
        {ZEMBLY_RELAY_PROGRAM, "--listen", "127.0.0.1:3340", "--quic-port", "3341"}));
    ASSERT_TRUE(relay.readLine().starts_with("zembly-relay: listening"));
    TestSupport::PipedProgram modelServer(network->command({ZEMBLY_MODEL_SERVER_PROGRAM, "11434"}));
    ASSERT_EQ(modelServer.readLine(), "ready 11434");

    // Settings of the application's own: the relay of this namespace stands in for the
    // library's default relays.
    PlatformTests::TemporaryFolder config;
    std::filesystem::create_directories(config.path() / "zembly");
    std::ofstream(config.path() / "zembly" / "defaults.json")
        << R"({"p2p.defaultRelays": "http://127.0.0.1:3340"})" << '\n';
    const std::string settings = "XDG_CONFIG_HOME=" + config.path().string();

    TestSupport::PipedProgram application(
        network->command({"env", "-u", "ZEMBLY_RELAY", settings, ZEMBLY_APPLICATION}));
    // The peer-to-peer host says when it is up; the pairing code follows at once.
    ASSERT_TRUE(application.readLine().starts_with("[iroh-host] relay=http://127.0.0.1:3340"));

    std::filesystem::create_directories(ZEMBLY_SCREENSHOTS_DIR);
    const auto screenshot = std::filesystem::path(ZEMBLY_SCREENSHOTS_DIR) / "application.png";
    std::string code;
    // Each look at the screen takes a screenshot program's run: a bounded number of looks.
    for (int look = 0; look < 100 && code.empty(); ++look)
        code = pairingCodeOnScreen(screenshot);
    ASSERT_FALSE(code.empty()) << "no QR code on the screen; see " << screenshot;

    // The tray icon is docked in the tray host: a window of ours among its panel's children.
    const std::string tree = outputOf("xwininfo -root -tree 2>/dev/null");
    EXPECT_TRUE(dockedInTrayHost(tree)) << tree;

    TestSupport::PipedProgram phone(
        network->command({"env", settings, ZEMBLY_PHONE_PROGRAM, code}));
    std::string said;
    for (std::string line = phone.readLine(); !line.empty(); line = phone.readLine()) {
        said += line + '\n';
    }
    EXPECT_NE(said.find("model llama3.2:latest\n"), std::string::npos) << said;
    EXPECT_NE(said.find("token Hello\n"), std::string::npos) << said;
    EXPECT_TRUE(said.ends_with("done\n")) << said;
}

} // namespace
