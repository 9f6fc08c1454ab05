/*
 * Screens datagrams that open no known connection before any connection state exists. consider()
 * parses the Initial and applies the per-source rate limit. It then checks a Retry token if one is
 * present, decrypts the packet, and takes places from the unproven and overall counts. A tokenless
 * packet that finds no unproven place is answered with a Retry. considerRelayed() skips the rate
 * limit, Retry and unproven count, and charges every relayed handshake to one shared source. A
 * Start's Places keep their counts taken until released or destroyed.
 */
#include "P2P/Quic/HandshakeGate.hpp"

#include "P2P/Quic/Clock.hpp"
#include "P2P/TransportError.hpp"

#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2_crypto.h>

namespace P2P {

namespace {

constexpr std::size_t tokenKeyBytes = 32;
// Length of the connection id made for each Retry.
constexpr std::size_t retryIdBytes = 16;
// The relay forwards for clients anywhere: its handshakes count as one source's.
const asio::ip::address relaySource = asio::ip::address_v6::any();

// A connection id of `length` random bytes; `length` must fit ngtcp2_cid's data.
ngtcp2_cid randomId(std::size_t length) {
    ngtcp2_cid id{};
    id.datalen = length;
    gnutls_rnd(GNUTLS_RND_NONCE, id.data, length);
    return id;
}

} // namespace

void HandshakeGate::Places::release() noexcept {
    // Resetting each optional gives its place back; either may already be empty.
    inAll_.reset();
    unproven_.reset();
}

HandshakeGate::HandshakeGate(HandshakeLimits limits)
    : tokenKey_(tokenKeyBytes), inAll_(limits.inAll, limits.perSource),
      unproven_(limits.unprovenInAll, limits.unprovenPerSource),
      initialRate_(limits.initialsPerSource, limits.rememberedSources) {
    // The token key is made once per gate, so a token sealed by another gate does not verify here.
    if (gnutls_rnd(GNUTLS_RND_KEY, tokenKey_.mutableBytes().data(), tokenKey_.size()) != 0) {
        throw TransportError(TransportError::Kind::bindFailed, "no random bytes for a key");
    }
}

HandshakeGate::Verdict HandshakeGate::consider(std::span<const std::uint8_t> datagram,
                                               const asio::ip::udp::endpoint& from) {
    // Checks from the cheapest on: a datagram that fails one costs nothing more.
    auto packet = InitialPacket::parse(datagram);
    // The rate limit comes before any cryptography, so a source past its allowance costs only the
    // parse.
    if (!packet || !initialRate_.allow(from.address(), SourceRateLimit::Clock::now())) {
        return Ignore{};
    }
    std::optional<ngtcp2_cid> originalDestination;
    // Only the first token byte tells a Retry token from ngtcp2's other token kinds; any other
    // kind is handled as if there were no token.
    const bool hasRetryToken =
        !packet->token().empty() && packet->token()[0] == NGTCP2_CRYPTO_TOKEN_MAGIC_RETRY;
    if (hasRetryToken) {
        originalDestination = verifyToken(*packet, from);
        if (!originalDestination) {
            return Ignore{}; // forged, stale, or from another address
        }
    }
    // Even a packet with a valid token must decrypt before it takes any place.
    if (!decrypts(*packet)) {
        return Ignore{};
    }
    Start start{packet->header(), originalDestination, {}};
    // A verified token proves the address, so such a handshake takes no unproven place.
    if (!originalDestination) {
        start.places.unproven_ = unproven_.tryTake(from.address());
        if (!start.places.unproven_) {
            // With no unproven place free, the client gets a Retry; its next Initial, carrying the
            // token, needs only an overall place.
            return retry(*packet, from);
        }
    }
    start.places.inAll_ = inAll_.tryTake(from.address());
    if (!start.places.inAll_) {
        // A full overall count drops the datagram even with a valid token; an unproven place taken
        // above is given back when `start` is destroyed on return.
        return Ignore{};
    }
    if (!hasRetryToken) {
        // The header handed on carries only a token this gate has verified.
        start.header.token = {nullptr, 0}; // a token of another kind was never ours to honour
    }
    return start;
}

std::optional<HandshakeGate::Start>
HandshakeGate::considerRelayed(std::span<const std::uint8_t> datagram) {
    auto packet = InitialPacket::parse(datagram);
    // A relayed Initial must carry no token, since relayed clients are never sent a Retry.
    if (!packet || !packet->token().empty() || !decrypts(*packet)) {
        return std::nullopt;
    }
    Start start{packet->header(), std::nullopt, {}};
    // All relayed handshakes share relaySource's count, so perSource caps them together.
    start.places.inAll_ = inAll_.tryTake(relaySource);
    if (!start.places.inAll_) {
        return std::nullopt;
    }
    return start;
}

bool HandshakeGate::decrypts(const InitialPacket& packet) {
    // scratch_ is reused from call to call to hold the plaintext.
    return packet.decrypts(scratch_);
}

std::optional<ngtcp2_cid> HandshakeGate::verifyToken(const InitialPacket& packet,
                                                     const asio::ip::udp::endpoint& from) const {
    const auto& header = packet.header();
    ngtcp2_cid original{};
    // Passes only a token sealed with this gate's key for this address and destination id, and no
    // older than retryTokenLifetime; `original` then holds the id of the client's first Initial.
    if (ngtcp2_crypto_verify_retry_token(
            &original, header.token.base, header.token.len, tokenKey_.data(), tokenKey_.size(),
            header.version, reinterpret_cast<const ngtcp2_sockaddr*>(from.data()),
            static_cast<ngtcp2_socklen>(from.size()), &header.dcid,
            static_cast<ngtcp2_duration>(std::chrono::nanoseconds(retryTokenLifetime).count()),
            quicNow()) != 0) {
        return std::nullopt;
    }
    return original;
}

HandshakeGate::RetryPacket HandshakeGate::retry(const InitialPacket& packet,
                                                const asio::ip::udp::endpoint& from) const {
    const auto& header = packet.header();
    // The client sends its next Initial to this id; the connection made then answers to it.
    auto retryId = randomId(retryIdBytes);
    std::array<std::uint8_t, NGTCP2_CRYPTO_MAX_RETRY_TOKENLEN> token{};
    auto tokenBytes = ngtcp2_crypto_generate_retry_token(
        token.data(), tokenKey_.data(), tokenKey_.size(), header.version,
        reinterpret_cast<const ngtcp2_sockaddr*>(from.data()),
        static_cast<ngtcp2_socklen>(from.size()), &retryId, &header.dcid, quicNow());
    // If no token can be made, the verdict is still a RetryPacket, but an empty one.
    if (tokenBytes < 0) {
        return {};
    }
    RetryPacket reply(NGTCP2_MAX_UDP_PAYLOAD_SIZE);
    auto written = ngtcp2_crypto_write_retry(reply.data(), reply.size(), header.version,
                                             &header.scid, &retryId, &header.dcid, token.data(),
                                             static_cast<std::size_t>(tokenBytes));
    // A failed write likewise leaves the reply empty.
    reply.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return reply;
}

} // namespace P2P
