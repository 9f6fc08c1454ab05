#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace MacHostCore {

// Settings of one AuthProxy run.
struct AuthProxyConfiguration {
    // The first-party capacity defaults to `rateLimitCapacity`.
    AuthProxyConfiguration(std::string listenHost, std::uint16_t listenPort,
                           std::string upstreamHost, std::uint16_t upstreamPort, std::string apiKey,
                           std::int64_t rateLimitCapacity = 60,
                           std::optional<std::string> firstPartyKey = std::nullopt,
                           std::optional<std::int64_t> firstPartyRateLimitCapacity = std::nullopt,
                           std::chrono::nanoseconds rateLimitInterval = std::chrono::seconds(60),
                           bool dangerousUnlocked = false);

    std::string listenHost;
    std::uint16_t listenPort;
    std::string upstreamHost;
    std::uint16_t upstreamPort;
    std::string apiKey;                         // the user-visible key
    std::optional<std::string> firstPartyKey;   // the key of the system's own clients
    std::int64_t rateLimitCapacity;             // bucket of `apiKey`; at least 1
    std::int64_t firstPartyRateLimitCapacity;   // bucket of `firstPartyKey`; at least 1
    std::chrono::nanoseconds rateLimitInterval; // a bucket refills completely in this time
    bool dangerousUnlocked;                     // lets model-management paths through
};

} // namespace MacHostCore
