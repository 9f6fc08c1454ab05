#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace RelayCore {

// Decodes UTF-8 bytes into text, replacing each maximal ill-formed subsequence with U+FFFD.
std::string decodeUtf8Lossy(std::span<const std::uint8_t> bytes);

} // namespace RelayCore
