/*
 * Builds the surroundings a real controller needs in a test. The constructor prepares the settings
 * and a machine-info file, configuration() points a controller at the fake model server and at
 * that file, and unusedPort() finds a loopback port that is closed again.
 */
#include "ControllerEnvironment.hpp"

#include "MacHostApp/Controller/HostController.hpp"
#include "P2P/Address/DefaultRelays.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <fstream>

namespace MacHostAppTests {

ControllerEnvironment::ControllerEnvironment() {
    // A controller built here finds no session token in the settings, whatever the shared settings
    // held before.
    defaults.remove(MacHostApp::HostController::sessionTokenKey);
    defaults.setString(P2P::DefaultRelays::settingKey, relay.url());
    // The PRETTY_HOSTNAME line is what names the computer "Test Desk"; configuration() passes this
    // file's path as machineInfo.
    std::ofstream(machineInfo.path() / "machine-info") << "PRETTY_HOSTNAME=\"Test Desk\"\n";
}

MacHostApp::HostControllerConfiguration
ControllerEnvironment::configuration(std::uint16_t modelServerPort) const {
    MacHostApp::HostControllerConfiguration settings;
    settings.modelServerURL = "http://127.0.0.1:" + std::to_string(modelServerPort);
    settings.modelServerBinaryCandidates = std::vector<std::string>{};
    settings.upstreamPort = modelServerPort;
    settings.proxyListenPort = 0;
    settings.monitoringInterval = std::chrono::milliseconds(50);
    settings.machineInfo = machineInfo.path() / "machine-info";
    return settings;
}

std::uint16_t ControllerEnvironment::unusedPort() {
    asio::io_context context;
    // Port 0 lets the system pick a free port. The acceptor closes when the function returns, so
    // nothing listens on the returned port afterwards.
    asio::ip::tcp::acceptor acceptor(context, {asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

} // namespace MacHostAppTests
