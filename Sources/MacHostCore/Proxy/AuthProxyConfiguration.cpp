/*
 * Fills the settings of one proxy run from the constructor's arguments, moving each string into
 * its field, and gives the first-party bucket the shared capacity when no own capacity is given.
 */
#include "MacHostCore/Proxy/AuthProxyConfiguration.hpp"

#include <utility>

namespace MacHostCore {

// Only the first-party capacity gets a default here: with capacity 60 and no ownCapacity, both
// buckets hold 60. No value is checked; the header says start() rejects a capacity below 1.
AuthProxyConfiguration::AuthProxyConfiguration(std::string bindHost, std::uint16_t bindPort,
                                               std::string modelServerHost,
                                               std::uint16_t modelServerPort, std::string key,
                                               std::int64_t capacity,
                                               std::optional<std::string> ownKey,
                                               std::optional<std::int64_t> ownCapacity,
                                               std::chrono::nanoseconds interval, bool unlocked)
    : listenHost(std::move(bindHost)), listenPort(bindPort),
      upstreamHost(std::move(modelServerHost)), upstreamPort(modelServerPort),
      apiKey(std::move(key)), firstPartyKey(std::move(ownKey)), rateLimitCapacity(capacity),
      firstPartyRateLimitCapacity(ownCapacity.value_or(capacity)), rateLimitInterval(interval),
      dangerousUnlocked(unlocked) {
}

} // namespace MacHostCore
