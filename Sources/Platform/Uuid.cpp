/*
 * Makes, parses and prints 16-byte identifiers. random fills the octets from RAND_bytes and then
 * stamps the version and variant bits. parse reads the 36-character hyphenated form into octets,
 * two hex digits to each. uuidString writes them back in upper case with hyphens in the same
 * places.
 */
#include "Platform/Uuid.hpp"

#include <openssl/rand.h>

#include <stdexcept>

namespace Platform {

namespace {

// Indexes in the 36-character text that hold hyphens, after groups of 8, 4, 4 and 4 hex digits.
constexpr std::array<std::size_t, 4> dashPositions{8, 13, 18, 23};

bool isDashPosition(std::size_t index) {
    for (auto position : dashPositions) {
        if (position == index) {
            return true;
        }
    }
    return false;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

} // namespace

Uuid Uuid::random() {
    Octets octets;
    if (RAND_bytes(octets.data(), static_cast<int>(octets.size())) != 1) {
        throw std::runtime_error("the system's random source failed");
    }
    octets[6] = static_cast<std::uint8_t>((octets[6] & 0x0F) | 0x40); // version 4
    octets[8] = static_cast<std::uint8_t>((octets[8] & 0x3F) | 0x80); // RFC 4122 variant
    return Uuid(octets);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    Octets octets{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isDashPosition(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            continue;
        }
        const int value = hexValue(text[i]);
        if (value < 0) {
            return std::nullopt;
        }
        // Each digit shifts into the low half of the current octet: "4f" gives 0x04, then 0x4f.
        // The 32 digits left after the hyphens fill all 16 octets exactly.
        octets[nibble / 2] = static_cast<std::uint8_t>(octets[nibble / 2] << 4 | value);
        ++nibble;
    }
    return Uuid(octets);
}

std::string Uuid::uuidString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < octets_.size(); ++i) {
        // Hyphens before octets 4, 6, 8 and 10 give the same 8-4-4-4-12 layout that parse expects.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += digits[octets_[i] >> 4];
        text += digits[octets_[i] & 0x0F];
    }
    return text;
}

} // namespace Platform
