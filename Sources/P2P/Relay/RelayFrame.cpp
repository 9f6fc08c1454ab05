/*
 * Builds and reads the relay's framed messages. encode writes a type byte, a big-endian 32-bit
 * length and up to two payload pieces back to back. decodeHeader turns the five header bytes back
 * into a type and a length, rejecting unknown types and oversize payloads. A hello is the
 * endpoint's public id, its signature over signedChallenge's label-plus-challenge bytes, and the
 * token; parse splits it again at fixed offsets, and proves rebuilds the same signed bytes so
 * signer and verifier agree byte for byte. The probe helpers add or check a fixed four-byte marker
 * on UDP datagrams.
 */
#include "P2P/Relay/RelayFrame.hpp"

#include <algorithm>

namespace P2P {

namespace {

// Both signedChallenge callers put this label before the challenge, so the signed bytes are never
// the bare challenge alone.
constexpr std::string_view challengeLabel = "zembly relay challenge v1";

}

std::vector<std::uint8_t> RelayFrame::encode(Type type, std::span<const std::uint8_t> first,
                                             std::span<const std::uint8_t> second) {
    // The length covers both pieces together; for example, a 32-byte id and a 1200-byte datagram
    // give 1232.
    auto length = static_cast<std::uint32_t>(first.size() + second.size());
    std::vector<std::uint8_t> frame;
    frame.reserve(headerBytes + length);
    frame.push_back(static_cast<std::uint8_t>(type));
    // Shifts of 24, 16, 8 and 0 write the length most significant byte first, so 1232 (0x000004D0)
    // becomes 00 00 04 D0.
    for (int shift = 24; shift >= 0; shift -= 8) {
        frame.push_back(static_cast<std::uint8_t>(length >> shift));
    }
    frame.insert(frame.end(), first.begin(), first.end());
    frame.insert(frame.end(), second.begin(), second.end());
    return frame;
}

std::vector<std::uint8_t> RelayFrame::encode(Type type, std::string_view text) {
    // The text's characters are taken as raw bytes with no terminator, and the second piece is
    // empty.
    return encode(type, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::optional<std::pair<RelayFrame::Type, std::size_t>>
RelayFrame::decodeHeader(std::span<const std::uint8_t, headerBytes> header,
                         std::size_t maxPayload) {
    auto type = header[0];
    // This relies on the enum values running without gaps from challenge (1) to keepAlive (7), so
    // a byte of 0 or 8 and above is rejected.
    if (type < static_cast<std::uint8_t>(Type::challenge) ||
        type > static_cast<std::uint8_t>(Type::keepAlive)) {
        return std::nullopt;
    }
    std::size_t length = 0;
    for (std::size_t i = 1; i < headerBytes; ++i) {
        // Bytes 1 to 4 accumulate big-endian, so 00 00 04 D0 gives 1232.
        length = length << 8 | header[i];
    }
    // This is checked before any payload is read, so a caller never allocates a huge claimed
    // length; the hub's hello read passes a smaller limit here.
    if (length > maxPayload) {
        return std::nullopt;
    }
    return std::pair{static_cast<Type>(type), length};
}

std::vector<std::uint8_t> RelayFrame::signedChallenge(std::span<const std::uint8_t> challenge) {
    std::vector<std::uint8_t> message(challengeLabel.begin(), challengeLabel.end());
    message.insert(message.end(), challenge.begin(), challenge.end());
    return message;
}

std::vector<std::uint8_t> RelayHello::encode(const SecretKey& key,
                                             std::span<const std::uint8_t> challenge,
                                             std::string_view token) {
    auto signature = key.sign(RelayFrame::signedChallenge(challenge));
    auto id = key.publicKey();
    std::vector<std::uint8_t> proof(id.bytes().begin(), id.bytes().end());
    proof.insert(proof.end(), signature.begin(), signature.end());
    return RelayFrame::encode(RelayFrame::Type::hello, proof,
                              {reinterpret_cast<const std::uint8_t*>(token.data()), token.size()});
}

std::optional<RelayHello> RelayHello::parse(std::span<const std::uint8_t> payload) {
    // Exactly an id plus a signature still parses, with an empty token.
    if (payload.size() < EndpointId::size + RelayFrame::signatureBytes) {
        return std::nullopt;
    }
    EndpointId::Bytes id{};
    std::copy_n(payload.begin(), id.size(), id.begin());
    SecretKey::Signature signature{};
    std::copy_n(payload.begin() + EndpointId::size, signature.size(), signature.begin());
    // Whatever follows the id and the signature is the token, and it may be empty.
    auto token = payload.subspan(EndpointId::size + signature.size());
    return RelayHello{EndpointId(id), signature, {token.begin(), token.end()}};
}

bool RelayHello::proves(std::span<const std::uint8_t> challenge) const {
    // Rebuilds the same label-plus-challenge bytes that encode signed, so the check fails if the
    // two sides used different challenges.
    return id.verifies(RelayFrame::signedChallenge(challenge), signature);
}

namespace RelayProbe {

bool isRequest(std::span<const std::uint8_t> datagram) {
    // The size check guarantees that the four bytes std::equal reads exist, and the marker must
    // match as well.
    return datagram.size() >= minimumRequestBytes &&
           std::equal(request.begin(), request.end(), datagram.begin());
}

std::vector<std::uint8_t> makeAnswer(const std::string& observedAddress) {
    std::vector<std::uint8_t> datagram(answer.begin(), answer.end());
    datagram.insert(datagram.end(), observedAddress.begin(), observedAddress.end());
    return datagram;
}

std::optional<std::string> parseAnswer(std::span<const std::uint8_t> datagram) {
    // Uses <= rather than <, so a bare marker with no address text after it is not an answer.
    if (datagram.size() <= answer.size() ||
        !std::equal(answer.begin(), answer.end(), datagram.begin())) {
        return std::nullopt;
    }
    return std::string(datagram.begin() + answer.size(), datagram.end());
}

} // namespace RelayProbe

} // namespace P2P
