#pragma once

#include "Platform/UserDefaults.hpp"

#include <optional>
#include <string>

namespace RelayCore::TransportSettings {

// Deployment settings of the relay service, kept in the user defaults rather than in code.
// The host (and optional port) of the relay-list endpoint, e.g. "relays.example.net".
inline constexpr const char* relayListHostKey = "relayListHost";
// The access token presented to the own relays: 48 lower-case hex digits.
inline constexpr const char* relayAccessTokenKey = "relayAccessToken";

// "https://HOST/relays.json"; none while no host is configured (or it is not a bare host).
std::optional<std::string> relayListUrl(const Platform::UserDefaults& defaults);

// None unless the setting holds exactly 48 lower-case hex digits.
std::optional<std::string> relayAccessToken(const Platform::UserDefaults& defaults);

} // namespace RelayCore::TransportSettings
