#pragma once

#include "P2P/Internal.hpp"
#include "P2P/Quic/InitialPacket.hpp"
#include "P2P/Quic/SourceRateLimit.hpp"
#include "Platform/ConnectionsPerSource.hpp"
#include "Platform/SecretBytes.hpp"

#include <asio/ip/udp.hpp>
#include <ngtcp2/ngtcp2.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace P2P {

// How many handshakes a listener carries at once. A handshake lasts until its connection is
// let in by its access proof, or ends.
struct HandshakeLimits {
    std::size_t inAll = 64;
    // A source is an IPv4 address or an IPv6 /64; the relay counts as one source.
    std::size_t perSource = 8;
    // Of those, handshakes from addresses that have not proven they receive what is sent to
    // them. Beyond these a client is answered with a Retry and comes back with its token.
    // Fewer than perSource, so that a sender forging an address never takes all of its places.
    std::size_t unprovenInAll = 16;
    std::size_t unprovenPerSource = 4;
    // How many first packets of new connections a source may have judged: each costs a key
    // derivation and a decryption, so a sender past its allowance costs hardly more than
    // the read. A phone's dial sends one, a few more when it is lost or answered by a Retry.
    SourceRateLimit::Rate initialsPerSource{10, 20};
    std::size_t rememberedSources = 4096;
};

// Decides, before any connection exists, what becomes of a datagram that opens no known
// connection: only a QUIC v1 Initial of full size whose packet decrypts may start a handshake,
// within the limits; under pressure a client first proves its address with a stateless Retry
// (RFC 9000 section 8.1), whose token is sealed with a key of this gate's own, made at random.
// Runs on the endpoint's thread.
class HandshakeGate {
public:
    // The places a handshake holds; given back when released or destroyed.
    class Places {
    public:
        void release() noexcept;

    private:
        friend class HandshakeGate;
        std::optional<Platform::ConnectionsPerSource::Place> inAll_;
        std::optional<Platform::ConnectionsPerSource::Place> unproven_;
    };

    struct Start {
        // Points into the datagram, which must outlive it.
        ngtcp2_pkt_hd header;
        // A client that came back with a Retry token: the id its first Initial was sent to.
        std::optional<ngtcp2_cid> originalDestination;
        Places places;
    };
    using RetryPacket = std::vector<std::uint8_t>;
    // Nothing to do: the datagram is dropped.
    struct Ignore {};
    using Verdict = std::variant<Ignore, RetryPacket, Start>;

    // How long a Retry token stays good: the client uses it at once.
    static constexpr std::chrono::seconds retryTokenLifetime{10};

    explicit HandshakeGate(HandshakeLimits limits = {});

    // A datagram from `from` on the UDP socket.
    Verdict consider(std::span<const std::uint8_t> datagram, const asio::ip::udp::endpoint& from);
    // A datagram through the relay, which vouches for its sender: never a Retry.
    std::optional<Start> considerRelayed(std::span<const std::uint8_t> datagram);

    std::size_t handshakes() const { return inAll_.total(); }

private:
    // Decrypts as the first packet of a client's connection.
    bool decrypts(const InitialPacket& packet);
    // The original destination id of a valid Retry token from `from`.
    std::optional<ngtcp2_cid> verifyToken(const InitialPacket& packet,
                                          const asio::ip::udp::endpoint& from) const;
    RetryPacket retry(const InitialPacket& packet, const asio::ip::udp::endpoint& from) const;

    Platform::SecretBytes tokenKey_;
    Platform::ConnectionsPerSource inAll_;
    Platform::ConnectionsPerSource unproven_;
    SourceRateLimit initialRate_;
    std::vector<std::uint8_t> scratch_;
};

} // namespace P2P
