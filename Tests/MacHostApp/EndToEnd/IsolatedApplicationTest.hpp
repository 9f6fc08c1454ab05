#pragma once

#include "NetworkNamespace.hpp"
#include "PrivateDisplay.hpp"
#include "Support/PipedProgram.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>

namespace MacHostAppTests {

// What `zembly` meets in a test of the application from outside, all of the test's own: an X
// server with a tray host, a network namespace with a relay on 127.0.0.1:3340 (QUIC on 3341) and
// a fake model server on 127.0.0.1:11434, and a settings folder (XDG_CONFIG_HOME) that makes the
// application pick that relay in place of the library's default relays. Skips without root or
// without the test services' X server. Needs ZEMBLY_RELAY_PROGRAM, ZEMBLY_MODEL_SERVER_PROGRAM
// and ZEMBLY_WINDOW_PROGRAM.
class IsolatedApplicationTest : public testing::Test {
protected:
    explicit IsolatedApplicationTest(std::string namespacePrefix)
        : namespacePrefix_(std::move(namespacePrefix)) {}

    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "network namespaces need root";
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs the test services' X server";
        try {
            network = std::make_unique<NetworkNamespace>(namespacePrefix_ + "-" +
                                                         std::to_string(::getpid()));
        } catch (const std::exception& error) {
            GTEST_SKIP() << error.what();
        }
        display = std::make_unique<PrivateDisplay>();
        relay.emplace(network->command(
            {ZEMBLY_RELAY_PROGRAM, "--listen", "127.0.0.1:3340", "--quic-port", "3341"}));
        ASSERT_TRUE(relay->readLine().starts_with("zembly-relay: listening"));
        modelServer.emplace(network->command({ZEMBLY_MODEL_SERVER_PROGRAM, "11434"}));
        ASSERT_EQ(modelServer->readLine(), "ready 11434");

        std::filesystem::create_directories(config.path() / "zembly");
        std::ofstream(config.path() / "zembly" / "defaults.json")
            << R"({"p2p.defaultRelays": "http://127.0.0.1:3340"})" << '\n';
    }

    // True when SetUp has left the test nothing to do.
    bool setUpEnded() const { return IsSkipped() || HasFatalFailure(); }

    std::unique_ptr<NetworkNamespace> network;
    std::unique_ptr<PrivateDisplay> display;
    std::optional<TestSupport::PipedProgram> relay;
    std::optional<TestSupport::PipedProgram> modelServer;
    PlatformTests::TemporaryFolder config;

private:
    std::string namespacePrefix_;
};

} // namespace MacHostAppTests
