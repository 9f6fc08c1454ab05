#pragma once

#include "P2P/Address/RelayMap.hpp"
#include "P2P/Identity/SecretKey.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace P2P {

struct EndpointOptions {
    // A random key when none is given.
    std::optional<SecretKey> secretKey;
    // The stream protocols (ALPN) this endpoint accepts connections for.
    std::vector<std::string> protocols;
    RelayMode relayMode = RelayMode::defaults();
    // The library's default relays, which RelayMode::defaults() stands for: none unless given
    // (DefaultRelays::map reads them from the settings).
    RelayMap defaultRelays;
    // A dial fails when the handshake and access check take longer.
    std::chrono::milliseconds handshakeTimeout{10'000};
    // A connection whose peer stays silent this long is lost; keep-alives go out before.
    std::chrono::milliseconds idleTimeout{30'000};
};

} // namespace P2P
