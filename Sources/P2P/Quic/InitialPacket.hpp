#pragma once

#include "P2P/Internal.hpp"

#include <ngtcp2/ngtcp2.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace P2P {

// A client's first datagram to a new connection, judged without any connection state: the
// header of its Initial packet, and whether that packet decrypts. Anyone can derive the
// Initial keys from the destination id (RFC 9001 section 5.2), so this proves no identity,
// but random bytes in the shape of an Initial never decrypt, and a junk datagram costs a
// key derivation instead of a connection.
class InitialPacket {
public:
    // Clients pad the datagram of their first Initial to this size (RFC 9000 section 14.1).
    static constexpr std::size_t minimumDatagramBytes = 1200;

    // A datagram of at least the minimum size that starts with a QUIC v1 Initial packet whose
    // header parses and whose length fits the datagram; none for any other datagram.
    static std::optional<InitialPacket> parse(std::span<const std::uint8_t> datagram);

    const ngtcp2_pkt_hd& header() const noexcept { return header_; }
    std::span<const std::uint8_t> token() const noexcept {
        return {header_.token.base, header_.token.len};
    }

    // Whether the packet decrypts with the client's Initial keys. `scratch` takes the
    // plaintext; its capacity is kept for the next packet.
    bool decrypts(std::vector<std::uint8_t>& scratch) const;

private:
    InitialPacket(std::span<const std::uint8_t> packet, const ngtcp2_pkt_hd& header,
                  std::size_t packetNumberOffset)
        : packet_(packet), header_(header), packetNumberOffset_(packetNumberOffset) {}

    // The first packet of the datagram, which a coalesced packet may follow.
    std::span<const std::uint8_t> packet_;
    ngtcp2_pkt_hd header_;
    std::size_t packetNumberOffset_;
};

} // namespace P2P
