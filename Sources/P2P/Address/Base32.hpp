#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace P2P::Base32 {

// RFC 4648 base32 in lower case without padding.
std::string encode(std::span<const std::uint8_t> bytes);

// Accepts only what encode() produces (either letter case); nothing for other text.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

} // namespace P2P::Base32
