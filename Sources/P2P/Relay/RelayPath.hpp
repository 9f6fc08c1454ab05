#pragma once

#include "P2P/Internal.hpp"
#include "P2P/Quic/PacketPath.hpp"
#include "P2P/Relay/RelayClient.hpp"

#include <memory>

namespace P2P {

// A path through the endpoint's home relay to one peer, addressed by the peer's id.
class RelayPath : public PacketPath {
public:
    RelayPath(std::shared_ptr<RelayClient> client, const EndpointId& peer)
        : client_(std::move(client)), peer_(peer) {}

    void send(std::span<const std::uint8_t> datagram) override { client_->send(peer_, datagram); }
    bool isRelay() const override { return true; }
    std::string remoteAddressText() const override { return client_->homeUrl().value_or("relay"); }
    std::optional<asio::ip::udp::endpoint> directAddress() const override { return std::nullopt; }

private:
    std::shared_ptr<RelayClient> client_;
    EndpointId peer_;
};

} // namespace P2P
