#pragma once

#include "P2P/Internal.hpp"

#include <asio/ip/address.hpp>

#include <vector>

namespace P2P {

// The addresses of every interface that is up, IPv4 first; IPv6 link-local addresses are
// left out (they need a scope that an address text cannot carry).
std::vector<asio::ip::address> usableLocalAddresses(bool includeIpv6);

} // namespace P2P
