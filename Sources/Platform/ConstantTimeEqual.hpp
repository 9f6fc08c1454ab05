#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace Platform {

// Whether two byte sequences are equal, in a time that depends on their lengths only, never on
// where they differ: for checking a secret that someone presents against the one expected.
// Sequences of different lengths are unequal at once (a length is no secret).
bool constantTimeEqual(std::span<const std::byte> lhs, std::span<const std::byte> rhs) noexcept;

inline bool constantTimeEqual(std::span<const std::uint8_t> lhs,
                              std::span<const std::uint8_t> rhs) noexcept {
    return constantTimeEqual(std::as_bytes(lhs), std::as_bytes(rhs));
}

} // namespace Platform
