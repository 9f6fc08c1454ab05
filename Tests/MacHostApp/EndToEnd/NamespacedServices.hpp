#pragma once

#include "NetworkNamespace.hpp"
#include "Support/PipedProgram.hpp"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace MacHostAppTests {

// What `zembly` meets in a test's network namespace: a relay on 127.0.0.1:3340 (QUIC on 3341)
// and a fake model server on 127.0.0.1:11434, running while this lives. Needs
// ZEMBLY_RELAY_PROGRAM and ZEMBLY_MODEL_SERVER_PROGRAM. Throws when a service does not come up.
class NamespacedServices {
public:
    explicit NamespacedServices(const NetworkNamespace& network)
        : relay_(network.command(
              {ZEMBLY_RELAY_PROGRAM, "--listen", "127.0.0.1:3340", "--quic-port", "3341"})),
          modelServer_(network.command({ZEMBLY_MODEL_SERVER_PROGRAM, "11434"})) {
        if (!relay_.readLine().starts_with("zembly-relay: listening"))
            throw std::runtime_error("the namespace's relay did not start");
        if (modelServer_.readLine() != "ready 11434")
            throw std::runtime_error("the namespace's model server did not start");
    }

    // Settings under `configHome` that make the application pick the namespace's relay in place
    // of the library's default relays.
    static void pickTheRelayIn(const std::filesystem::path& configHome) {
        std::filesystem::create_directories(configHome / "zembly");
        std::ofstream(configHome / "zembly" / "defaults.json")
            << R"({"p2p.defaultRelays": "http://127.0.0.1:3340"})" << '\n';
    }

private:
    TestSupport::PipedProgram relay_;
    TestSupport::PipedProgram modelServer_;
};

} // namespace MacHostAppTests
