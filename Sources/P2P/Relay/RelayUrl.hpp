#pragma once

#include "P2P/Internal.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace P2P {

// Where a relay URL points: TLS for https, the host and the TCP port (80 or 443 unless given).
struct RelayUrl {
    bool tls = false;
    std::string host;
    std::uint16_t port = 0;

    // Throws TransportError(invalidRelayUrl).
    static RelayUrl parse(std::string_view url);
};

} // namespace P2P
