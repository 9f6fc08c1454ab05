#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace P2P {

std::string toHex(std::span<const std::uint8_t> bytes);

// Lower- or upper-case hex digits, two per byte; nothing when the text is not hex.
std::optional<std::vector<std::uint8_t>> fromHex(std::string_view text);

} // namespace P2P
