#pragma once

#include "P2P/Internal.hpp"

#include <asio/ip/udp.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace P2P {

// An endpoint's direct addresses, sent through the relay to a peer it has a connection with
// so that both sides probe each other at once. It travels as a relay datagram: the relay
// forwards it with the sender's id, which the relay has authenticated, and the receiver
// applies it only to connections whose peer proved that id in the QUIC handshake. It starts
// with a zero byte, which no QUIC packet does.
namespace CandidateMessage {

inline constexpr std::array<std::uint8_t, 4> prefix{0, 'Z', 'C', 'A'};
// More are not sent, and a message with more is ignored.
inline constexpr std::size_t maxCandidates = 16;

std::vector<std::uint8_t> encode(const std::vector<asio::ip::udp::endpoint>& candidates);
// The addresses of a candidate message; none for any other datagram or a malformed message.
std::optional<std::vector<asio::ip::udp::endpoint>> parse(std::span<const std::uint8_t> datagram);

} // namespace CandidateMessage

} // namespace P2P
