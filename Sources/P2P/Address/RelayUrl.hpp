#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace P2P {

// Where a relay URL points: the one reading of a relay URL for everything that takes one.
// By RFC 3986: the scheme http or https in any case (TLS for https), no user-info, a host name
// or IP literal (an IPv6 one in brackets), and a port from 1 to 65535, or the scheme's (80,
// 443) when none is given. A relay is reached at its host and port alone: a path, query or
// fragment is allowed and means nothing to it.
struct RelayUrl {
    bool tls = false;
    // Lower-cased, without one trailing dot and without an IPv6 literal's brackets: as a
    // resolver and a certificate check take it.
    std::string host;
    std::uint16_t port = 0;

    // Throws TransportError(invalidRelayUrl) saying which part is wrong.
    static RelayUrl parse(std::string_view url);

    bool operator==(const RelayUrl&) const = default;
};

} // namespace P2P
