#pragma once

#include "P2P/Address/RelayMap.hpp"
#include "Platform/UserDefaults.hpp"

#include <string>
#include <vector>

namespace P2P::DefaultRelays {

// The user-defaults key of the library's default relays: relay URLs separated by white
// space. Unset (the default), the library has no default relays.
inline constexpr const char* settingKey = "p2p.defaultRelays";

std::vector<std::string> urls(const Platform::UserDefaults& defaults);

// Throws TransportError(invalidRelayUrl) for a setting that names something else.
RelayMap map(const Platform::UserDefaults& defaults);

} // namespace P2P::DefaultRelays
