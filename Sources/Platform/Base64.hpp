#pragma once

#include "Platform/Bytes.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Platform {

// Standard base64 (RFC 4648 alphabet with "+" and "/", padded with "=").
std::string base64Encode(std::span<const std::uint8_t> bytes);

// Strict inverse of base64Encode: nothing outside the alphabet, no white space, correct padding.
std::optional<Bytes> base64Decode(std::string_view text);

} // namespace Platform
