#pragma once

#include "Fixtures/FakeModelServer.hpp"
#include "MacHostApp/Controller/HostControllerConfiguration.hpp"
#include "ScopedKeychain.hpp"
#include "Support/TemporaryFolder.hpp"
#include "TestSupport/IsolatedSettings.hpp"
#include "TestSupport/LoopbackRelay.hpp"

#include <cstdint>

namespace MacHostAppTests {

// What a real controller needs around it in a test: isolated settings that point at a relay of
// the test's own, a fake model server, a keychain namespace on the desktop's Secret Service
// and a computer named "Test Desk".
class ControllerEnvironment {
public:
    ControllerEnvironment();

    // Watches the model server at `modelServerPort` every 50 ms and listens on any free port.
    MacHostApp::HostControllerConfiguration configuration(std::uint16_t modelServerPort) const;
    MacHostApp::HostControllerConfiguration configuration() const {
        return configuration(modelServer.port());
    }

    // A loopback port that nothing listens on.
    static std::uint16_t unusedPort();

    Platform::UserDefaults& defaults = RelayCoreTests::IsolatedSettings::standard();
    RelayCoreTests::LoopbackRelay relay;
    Fixtures::FakeModelServer modelServer;
    ScopedKeychain keychain;
    PlatformTests::TemporaryFolder machineInfo;
};

} // namespace MacHostAppTests
