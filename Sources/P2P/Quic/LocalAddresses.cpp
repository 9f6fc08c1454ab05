/*
 * Collects the addresses of the network interfaces that are up, using getifaddrs, into one list
 * with IPv4 before IPv6. IPv6 addresses are gathered only when asked for and never when
 * link-local, and an address reported more than once appears once.
 */
#include "P2P/Quic/LocalAddresses.hpp"

#include <algorithm>
#include <cstring>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>

namespace P2P {

std::vector<asio::ip::address> usableLocalAddresses(bool includeIpv6) {
    ifaddrs* list = nullptr;
    // If the interface list cannot be read, the result is empty, the same as a host with no
    // interfaces.
    if (::getifaddrs(&list) != 0) {
        return {};
    }
    // Frees the list on every return path, including an exception from a vector.
    std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, ::freeifaddrs);
    std::vector<asio::ip::address> v4;
    std::vector<asio::ip::address> v6;
    for (auto* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0) {
            continue;
        }
        if (entry->ifa_addr->sa_family == AF_INET) {
            sockaddr_in address{};
            // Copying into a local sockaddr_in avoids reading through a misaligned cast; ntohl
            // turns the network-order value into the host-order number that address_v4 takes.
            std::memcpy(&address, entry->ifa_addr, sizeof address);
            v4.emplace_back(asio::ip::address_v4(ntohl(address.sin_addr.s_addr)));
        } else if (entry->ifa_addr->sa_family == AF_INET6 && includeIpv6) {
            sockaddr_in6 address{};
            std::memcpy(&address, entry->ifa_addr, sizeof address);
            asio::ip::address_v6::bytes_type bytes{};
            std::memcpy(bytes.data(), address.sin6_addr.s6_addr, bytes.size());
            asio::ip::address_v6 ip(bytes);
            if (!ip.is_link_local()) {
                v6.emplace_back(ip);
            }
        }
    }
    std::vector<asio::ip::address> all;
    // IPv4 addresses come first; an address already in the result, such as one reported by two
    // entries, keeps its first place and is not added again.
    for (auto* family : {&v4, &v6}) {
        for (const auto& address : *family) {
            if (std::find(all.begin(), all.end(), address) == all.end()) {
                all.push_back(address);
            }
        }
    }
    return all;
}

} // namespace P2P
