#pragma once

#include "P2P/Identity/EndpointId.hpp"
#include "P2P/Identity/SecretKey.hpp"
#include "P2P/Internal.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace P2P {

// The relay protocol over one TCP (or TLS) connection: frames of a type byte, a 4-byte
// big-endian payload length and the payload.
//   relay -> endpoint  challenge   32 random bytes
//   endpoint -> relay  hello       endpoint id [32] | signature [64] of the challenge | token
//   relay -> endpoint  welcome     the endpoint's address as the relay sees it (text)
//   relay -> endpoint  refused     the reason (text); the relay then closes
//   endpoint -> relay  send        destination id [32] | QUIC datagram
//   relay -> endpoint  receive     source id [32] | QUIC datagram
//   either way         keepAlive   nothing
struct RelayFrame {
    enum class Type : std::uint8_t {
        challenge = 1,
        hello = 2,
        welcome = 3,
        refused = 4,
        send = 5,
        receive = 6,
        keepAlive = 7,
    };

    static constexpr std::size_t headerBytes = 5;
    static constexpr std::size_t maxPayloadBytes = 65536 + EndpointId::size + 1024;
    // An endpoint's hello (id, signature and access token) is all that comes before it proved
    // its id; nothing larger is read from a connection that may be anyone's.
    static constexpr std::size_t maxHelloPayloadBytes = 1024;
    static constexpr std::size_t challengeBytes = 32;
    static constexpr std::size_t signatureBytes = 64;

    Type type;
    std::vector<std::uint8_t> payload;

    static std::vector<std::uint8_t> encode(Type type, std::span<const std::uint8_t> first,
                                            std::span<const std::uint8_t> second = {});
    static std::vector<std::uint8_t> encode(Type type, std::string_view text);

    // The type and payload length of a header; none when the type is unknown or the
    // payload longer than `maxPayload`.
    static std::optional<std::pair<Type, std::size_t>>
    decodeHeader(std::span<const std::uint8_t, headerBytes> header,
                 std::size_t maxPayload = maxPayloadBytes);

    // What the endpoint signs: a fixed label and the relay's challenge.
    static std::vector<std::uint8_t> signedChallenge(std::span<const std::uint8_t> challenge);

    std::string text() const { return {payload.begin(), payload.end()}; }
};

// The payload of an endpoint's hello: the id it claims, its signature of the relay's
// challenge, and the access token it presents (none: empty).
struct RelayHello {
    EndpointId id;
    SecretKey::Signature signature;
    std::vector<std::uint8_t> token;

    // The hello frame of the endpoint with `key`, answering `challenge`.
    static std::vector<std::uint8_t> encode(const SecretKey& key,
                                            std::span<const std::uint8_t> challenge,
                                            std::string_view token);
    // None when the payload cannot hold an id and a signature.
    static std::optional<RelayHello> parse(std::span<const std::uint8_t> payload);

    // Whether the signature proves the id, for this challenge.
    bool proves(std::span<const std::uint8_t> challenge) const;
};

// Address discovery on the relay's UDP port: a probe from an endpoint's QUIC socket is
// answered with the address it came from. Both start with a zero byte, which no QUIC
// packet does.
namespace RelayProbe {

inline constexpr std::array<std::uint8_t, 4> request{0, 'Z', 'R', 'P'};
inline constexpr std::array<std::uint8_t, 4> answer{0, 'Z', 'R', 'A'};
// A shorter probe is not answered, so the relay never sends more than it was sent.
inline constexpr std::size_t minimumRequestBytes = 64;

bool isRequest(std::span<const std::uint8_t> datagram);
std::vector<std::uint8_t> makeAnswer(const std::string& observedAddress);
// The observed address text of an answer; none for any other datagram.
std::optional<std::string> parseAnswer(std::span<const std::uint8_t> datagram);

} // namespace RelayProbe

} // namespace P2P
