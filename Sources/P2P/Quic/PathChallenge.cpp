/*
 * Builds, authenticates and screens the path-check datagrams. encode lays out kind, peer id and
 * data, then appends an HMAC over those 33 bytes prefixed with the sender's role. accept first
 * checks size and kind through destinationId, recomputes the MAC with the peer's role and compares
 * it in constant time, and only then runs a challenge's sequence number through a 64-wide replay
 * window. nextData hands out sequence numbers from 1 upwards, so the window's rule that 0 never
 * counts costs nothing.
 */
#include "P2P/Quic/PathChallenge.hpp"

#include "P2P/TransportError.hpp"
#include "Platform/ConstantTimeEqual.hpp"

#include <gnutls/crypto.h>

#include <algorithm>

namespace P2P {

namespace {

// Offsets into the 65-byte datagram: the id starts at 1, the data at 17, the MAC at 33; the window
// width matches the 64 bits of answeredBelow_.
constexpr std::size_t idOffset = 1;
constexpr std::size_t dataOffset = idOffset + PathChallenge::idLength;
constexpr std::size_t macOffset = dataOffset + PathChallenge::Data{}.size();
constexpr std::size_t windowBits = 64;

bool isKind(std::uint8_t byte) {
    return byte == static_cast<std::uint8_t>(PathChallenge::Kind::challenge) ||
           byte == static_cast<std::uint8_t>(PathChallenge::Kind::response);
}

// Reads the first 8 data bytes big-endian: bytes 00 00 00 00 00 00 01 02 give 258.
std::uint64_t sequenceOf(const PathChallenge::Data& data) {
    std::uint64_t sequence = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        sequence = (sequence << 8) | data[i];
    }
    return sequence;
}

} // namespace

std::optional<std::span<const std::uint8_t>>
PathChallenge::destinationId(std::span<const std::uint8_t> datagram) {
    if (datagram.size() != datagramSize || !isKind(datagram[0])) {
        return std::nullopt;
    }
    return datagram.subspan(idOffset, idLength);
}

PathChallenge::Data PathChallenge::nextData() {
    Data data{};
    auto sequence = nextSequence_++;
    for (std::size_t i = 0; i < 8; ++i) {
        data[7 - i] = static_cast<std::uint8_t>(sequence >> (8 * i));
    }
    // Bytes 8 to 15 are random, so two challenges with the same sequence number still differ;
    // without random bytes the challenge cannot be made at all.
    if (gnutls_rnd(GNUTLS_RND_NONCE, data.data() + 8, data.size() - 8) != 0) {
        throw TransportError(TransportError::Kind::connectionLost, "no random bytes");
    }
    return data;
}

std::vector<std::uint8_t> PathChallenge::encode(Kind kind, const Data& data) const {
    std::vector<std::uint8_t> datagram;
    datagram.reserve(datagramSize);
    datagram.push_back(static_cast<std::uint8_t>(kind));
    datagram.insert(datagram.end(), peerId_.begin(), peerId_.end());
    datagram.insert(datagram.end(), data.begin(), data.end());
    auto mac = macOf(datagram, ownRole_);
    datagram.insert(datagram.end(), mac.begin(), mac.end());
    return datagram;
}

std::optional<PathChallenge::Message>
PathChallenge::accept(std::span<const std::uint8_t> datagram) {
    // Besides reading the id, this guarantees exactly datagramSize bytes, so the subspans below
    // stay in range.
    if (!destinationId(datagram)) {
        return std::nullopt;
    }
    // The MAC is checked with the peer's role, so this side's own challenge sent back verifies
    // with the wrong role byte and is dropped.
    auto peerRole = ownRole_ == Role::dialler ? Role::listener : Role::dialler;
    auto expected = macOf(datagram.first(macOffset), peerRole);
    if (!Platform::constantTimeEqual(expected, datagram.subspan(macOffset, expected.size()))) {
        return std::nullopt;
    }
    Message message{static_cast<Kind>(datagram[0]), {}};
    std::copy_n(datagram.begin() + dataOffset, message.data.size(), message.data.begin());
    // The replay window is consulted only after the MAC verified, so forged sequence numbers
    // cannot move it; responses skip it because PathSet matches them to challenges it sent.
    if (message.kind == Kind::challenge && !firstSighting(sequenceOf(message.data))) {
        return std::nullopt;
    }
    return message;
}

PathChallenge::Mac PathChallenge::macOf(std::span<const std::uint8_t> signedBytes,
                                        Role sender) const {
    // 34 bytes: the sender's role, then the 33 signed bytes; both callers pass exactly 33.
    std::array<std::uint8_t, 1 + macOffset> input{static_cast<std::uint8_t>(sender)};
    std::copy(signedBytes.begin(), signedBytes.end(), input.begin() + 1);
    Mac mac{};
    if (gnutls_hmac_fast(GNUTLS_MAC_SHA256, key_.data(), key_.size(), input.data(), input.size(),
                         mac.data()) != 0) {
        throw TransportError(TransportError::Kind::connectionLost, "HMAC-SHA256 failed");
    }
    return mac;
}

// Bit k of answeredBelow_ stands for highestAnswered_ - (k + 1). Example: highest 10, then 12
// arrives: shift 2, the old bits move up two and bit 1 marks 10; a later 11 has distance 1, finds
// bit 0 clear, sets it and returns true; a second 11 returns false.
bool PathChallenge::firstSighting(std::uint64_t sequence) {
    if (sequence == 0 || sequence == highestAnswered_) {
        return false;
    }
    if (sequence > highestAnswered_) {
        auto shift = sequence - highestAnswered_;
        // A jump of 64 or more clears every bit; at exactly 64 the former highest is still
        // recorded, in bit 63.
        answeredBelow_ = shift >= windowBits ? 0 : answeredBelow_ << shift;
        if (shift <= windowBits) {
            answeredBelow_ |= std::uint64_t{1} << (shift - 1); // the former highest
        }
        highestAnswered_ = sequence;
        return true;
    }
    auto distance = highestAnswered_ - sequence;
    // A distance of 64 is still bit 63; anything farther lies outside the bits kept.
    if (distance > windowBits) {
        return false; // too old to tell: treated as a replay
    }
    auto bit = std::uint64_t{1} << (distance - 1);
    if ((answeredBelow_ & bit) != 0) {
        return false;
    }
    answeredBelow_ |= bit;
    return true;
}

} // namespace P2P
