#pragma once

#include "P2P/Internal.hpp"

#include <cstdint>
#include <string_view>

namespace P2P::ApplicationCodes {

// Application error codes of CONNECTION_CLOSE and stream resets on this transport.
inline constexpr std::uint64_t closed = 0;
inline constexpr std::uint64_t accessRefused = 0x5a01;
inline constexpr std::uint64_t endpointClosed = 0x5a02;
inline constexpr std::uint64_t readLimitExceeded = 0x5a03;
// Its reader stopped reading the stream before its end.
inline constexpr std::uint64_t readingStopped = 0x5a04;
// Every handle of the stream went away while it was still open.
inline constexpr std::uint64_t streamAbandoned = 0x5a05;

// Exporter label of the access proof, and the listener's one-byte admission message.
inline constexpr std::string_view accessProofLabel = "EXPORTER-zembly-access-proof";
inline constexpr std::uint8_t admitted = 0x01;

// Exporter label of the key of the path challenges below QUIC.
inline constexpr std::string_view pathCheckLabel = "EXPORTER-zembly-path-check";

} // namespace P2P::ApplicationCodes
