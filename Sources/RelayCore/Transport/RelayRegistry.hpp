#pragma once

#include "Platform/UserDefaults.hpp"

#include <span>
#include <string>
#include <vector>

namespace RelayCore {

// The own relay servers: their list, fetched from the relay-list endpoint and cached in the
// user defaults, and a probe of which of them answer.
class RelayRegistry {
public:
    RelayRegistry() = delete;

    static constexpr const char* cacheKey = "zembly.relays.json";

    // Used while no list is cached: empty.
    static const std::vector<std::string>& defaultRelays();

    // The cached list, or defaultRelays() when none is cached or it does not decode.
    static std::vector<std::string>
    current(const Platform::UserDefaults& defaults = Platform::UserDefaults::standard());

    // The relays of a relay-list document ({"version": n?, "relays": [...]}); throws
    // Platform::DecodingError for a body that is no such document.
    static std::vector<std::string> decodeRelayList(std::span<const std::uint8_t> body);
};

} // namespace RelayCore
