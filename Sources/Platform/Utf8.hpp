#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Platform {

// Strict UTF-8 (RFC 3629): shortest forms only, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view bytes) noexcept;
bool isValidUtf8(std::span<const std::uint8_t> bytes) noexcept;

// UTF-8 text from bytes, each maximal ill-formed subpart replaced by one U+FFFD.
std::string decodeUtf8Lossy(std::string_view bytes);
std::string decodeUtf8Lossy(std::span<const std::uint8_t> bytes);

// The bytes at the end that begin a character still well-formed but cut short (0 to 3): what a
// decoder of a stream keeps back until the next piece arrives.
std::size_t incompleteUtf8Tail(std::string_view bytes) noexcept;

} // namespace Platform
