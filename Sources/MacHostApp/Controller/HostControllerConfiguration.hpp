#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace MacHostApp {

// Where the controller finds the model server and how it publishes the proxy. The application
// always uses the defaults; tests point them elsewhere.
struct HostControllerConfiguration {
    std::string modelServerURL = "http://127.0.0.1:11434";
    // Paths whose existence means the model server is installed; none for the usual ones.
    std::optional<std::vector<std::string>> modelServerBinaryCandidates{};
    std::chrono::duration<double> detectionTimeout{1.0};

    std::string proxyListenHost = "127.0.0.1";
    std::uint16_t proxyListenPort = 11435;
    std::string upstreamHost = "127.0.0.1";
    std::uint16_t upstreamPort = 11434;

    std::chrono::milliseconds monitoringInterval = std::chrono::seconds(5);

    // Where cloudflared may be, in order; none for the usual places.
    std::optional<std::vector<std::string>> cloudflaredCandidates{};

    // CA certificates trusted for the relay list instead of the system's (private relays).
    std::optional<std::string> relayListCaInfo{};
    // Where the computer's pretty name is kept.
    std::filesystem::path machineInfo = "/etc/machine-info";
};

} // namespace MacHostApp
