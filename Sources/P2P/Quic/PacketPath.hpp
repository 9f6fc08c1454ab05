#pragma once

#include "P2P/Internal.hpp"

#include <asio/ip/udp.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace P2P {

// One way to carry a connection's datagrams to its peer. QUIC sees none of them: the
// connection picks a path for every datagram below QUIC, so a direct UDP path and a relay
// can take turns without a migration.
class PacketPath {
public:
    virtual ~PacketPath() = default;

    virtual void send(std::span<const std::uint8_t> datagram) = 0;
    virtual bool isRelay() const = 0;
    virtual std::string remoteAddressText() const = 0;
    // The UDP address of a direct path; none for a relay.
    virtual std::optional<asio::ip::udp::endpoint> directAddress() const = 0;
};

} // namespace P2P
