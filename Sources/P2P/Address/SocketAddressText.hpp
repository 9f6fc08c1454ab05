#pragma once

#include <asio/ip/udp.hpp>

#include <string>
#include <string_view>

namespace P2P {

// "192.0.2.1:7842" and "[2001:db8::1]:7842"; IPv4-mapped IPv6 addresses are shown as IPv4.
std::string formatSocketAddress(const asio::ip::udp::endpoint& address);

// Throws TransportError(invalidAddress) for text that is not an address with a port.
asio::ip::udp::endpoint parseSocketAddress(std::string_view text);

// The plain IPv4 form of an IPv4-mapped IPv6 address; other addresses unchanged.
asio::ip::udp::endpoint unmapped(const asio::ip::udp::endpoint& address);

} // namespace P2P
