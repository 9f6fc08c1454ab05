#pragma once

#include "P2P/Internal.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace P2P {

// The datagrams that check a direct path below QUIC, and the key that makes them count.
// A challenge carries fresh data; only the peer, which derived the same key from the TLS
// exporter, can answer it, and the answer has to come back from the address the challenge
// went to. Both share the UDP socket with QUIC: the first byte never has QUIC's fixed bit
// (0x40), and the receiver's connection id follows, so the endpoint routes them as QUIC does.
//
//   kind (1) | receiver's connection id (16) | data (16) | HMAC-SHA256 (32)
//
// The MAC covers everything before it and the sender's role, so neither a datagram of
// another connection nor one's own challenge sent back verifies. The data starts with the
// sender's sequence number, big-endian; a challenge is answered once.
class PathChallenge {
public:
    enum class Kind : std::uint8_t { challenge = 0x01, response = 0x02 };
    enum class Role : std::uint8_t { dialler = 0, listener = 1 };

    static constexpr std::size_t idLength = 16;
    using Key = std::array<std::uint8_t, 32>;
    using Data = std::array<std::uint8_t, 16>;
    using ConnectionId = std::array<std::uint8_t, idLength>;
    static constexpr std::size_t datagramSize = 1 + idLength + Data{}.size() + 32;

    struct Message {
        Kind kind;
        Data data;
    };

    // The receiver's connection id of a path-check datagram; none for any other datagram.
    static std::optional<std::span<const std::uint8_t>>
    destinationId(std::span<const std::uint8_t> datagram);

    // `peerId` is the connection id the peer receives on.
    PathChallenge(const Key& key, Role ownRole, const ConnectionId& peerId)
        : key_(key), ownRole_(ownRole), peerId_(peerId) {}

    // Fresh data for the next challenge: a sequence number and random bytes.
    Data nextData();
    std::vector<std::uint8_t> encode(Kind kind, const Data& data) const;
    // The peer's authentic challenge or response; none for anything else, and for a
    // challenge already answered (a replay).
    std::optional<Message> accept(std::span<const std::uint8_t> datagram);

private:
    using Mac = std::array<std::uint8_t, 32>;

    Mac macOf(std::span<const std::uint8_t> signedBytes, Role sender) const;
    bool firstSighting(std::uint64_t sequence);

    Key key_;
    Role ownRole_;
    ConnectionId peerId_;
    std::uint64_t nextSequence_ = 1;
    // The peer's challenges answered: the highest sequence number, and a bit for each of
    // the 64 below it.
    std::uint64_t highestAnswered_ = 0;
    std::uint64_t answeredBelow_ = 0;
};

} // namespace P2P
