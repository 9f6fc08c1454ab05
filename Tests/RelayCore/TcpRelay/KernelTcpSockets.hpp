#pragma once

#include <asio/ip/tcp.hpp>

#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

// One IPv4 TCP socket of this network namespace, as the kernel lists it in /proc/net/tcp.
struct KernelTcpSocket {
    asio::ip::tcp::endpoint local;
    asio::ip::tcp::endpoint remote;
    bool established = false;
    // Bytes sent and not yet acknowledged, or not yet sent.
    std::size_t sendQueue = 0;
    // Bytes received and not yet read; for a listener, connections not yet accepted.
    std::size_t receiveQueue = 0;
};

// An address and port as /proc/net/tcp writes them: the address as the hexadecimal digits of
// its 32 bits in memory order, a colon, the port in hexadecimal.
inline asio::ip::tcp::endpoint endpointFromKernelTable(const std::string& text) {
    const auto colon = text.find(':');
    const auto address = static_cast<std::uint32_t>(std::stoul(text.substr(0, colon), nullptr, 16));
    const auto port = static_cast<unsigned short>(std::stoul(text.substr(colon + 1), nullptr, 16));
    return {asio::ip::address_v4(ntohl(address)), port};
}

inline std::vector<KernelTcpSocket> kernelTcpSockets() {
    constexpr std::string_view establishedState = "01";
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    std::vector<KernelTcpSocket> sockets;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot;
        std::string local;
        std::string remote;
        std::string state;
        std::string queues; // send:receive
        fields >> slot >> local >> remote >> state >> queues;
        const auto colon = queues.find(':');
        sockets.push_back({endpointFromKernelTable(local), endpointFromKernelTable(remote),
                           state == establishedState,
                           std::stoul(queues.substr(0, colon), nullptr, 16),
                           std::stoul(queues.substr(colon + 1), nullptr, 16)});
    }
    return sockets;
}

} // namespace TestSupport
