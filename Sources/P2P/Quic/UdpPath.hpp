#pragma once

#include "P2P/Internal.hpp"
#include "P2P/Quic/PacketPath.hpp"
#include "P2P/Quic/UdpSocket.hpp"

namespace P2P {

// A direct path: datagrams go straight to the peer's UDP address over the endpoint's socket.
class UdpPath : public PacketPath {
public:
    UdpPath(UdpSocket& socket, const asio::ip::udp::endpoint& remote)
        : socket_(socket), remote_(remote) {}

    void send(std::span<const std::uint8_t> datagram) override { socket_.send(remote_, datagram); }
    bool isRelay() const override { return false; }
    std::string remoteAddressText() const override;
    std::optional<asio::ip::udp::endpoint> directAddress() const override { return remote_; }

private:
    UdpSocket& socket_;
    asio::ip::udp::endpoint remote_;
};

} // namespace P2P
