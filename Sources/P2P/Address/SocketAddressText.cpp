/*
 * Formats and parses "ip:port" text for UDP endpoints, with IPv6 addresses in brackets. Both
 * directions fold IPv4-mapped IPv6 addresses to plain IPv4, so equal addresses compare and print
 * alike.
 */
#include "P2P/Address/SocketAddressText.hpp"

#include "P2P/TransportError.hpp"

#include <charconv>

namespace P2P {

// Unmaps first, so a mapped address prints as IPv4 without brackets.
std::string formatSocketAddress(const asio::ip::udp::endpoint& address) {
    auto plain = unmapped(address);
    auto port = std::to_string(plain.port());
    if (plain.address().is_v6()) {
        return "[" + plain.address().to_string() + "]:" + port;
    }
    return plain.address().to_string() + ":" + port;
}

asio::ip::udp::endpoint parseSocketAddress(std::string_view text) {
    auto fail = [&]() -> TransportError {
        return TransportError(TransportError::Kind::invalidAddress,
                              "not an address with a port: \"" + std::string(text) + "\"");
    };
    std::string_view host;
    std::string_view portText;
    if (text.starts_with('[')) {
        // For "[::1]:80", "]:" is found at 4, giving host "::1" and port "80".
        auto close = text.find("]:");
        if (close == std::string_view::npos) {
            throw fail();
        }
        host = text.substr(1, close - 1);
        portText = text.substr(close + 2);
    } else {
        auto colon = text.rfind(':');
        // Unbracketed text must have exactly one colon, so bare IPv6 such as "::1:80" is refused.
        if (colon == std::string_view::npos || text.find(':') != colon) {
            throw fail();
        }
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
    }
    unsigned port = 0;
    auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // Port 0 is accepted; an empty, non-numeric, partly numeric or over-65535 port is not.
    if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() ||
        port > 65535) {
        throw fail();
    }
    asio::error_code parseError;
    auto ip = asio::ip::make_address(std::string(host), parseError);
    if (parseError || (text.starts_with('[') && !ip.is_v6())) {
        throw fail();
    }
    return unmapped({ip, static_cast<unsigned short>(port)});
}

asio::ip::udp::endpoint unmapped(const asio::ip::udp::endpoint& address) {
    if (address.address().is_v6() && address.address().to_v6().is_v4_mapped()) {
        return {asio::ip::make_address_v4(asio::ip::v4_mapped, address.address().to_v6()),
                address.port()};
    }
    return address;
}

} // namespace P2P
