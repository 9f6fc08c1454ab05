/*
 * Converts bytes to and from lower-case, unpadded base32 at five bits per character. Both
 * directions use a bit buffer that takes new bits at its low end and emits from the most
 * significant pending bits.
 */
#include "P2P/Address/Base32.hpp"

namespace P2P::Base32 {

namespace {

constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz234567";

int digitValue(char c) {
    if (c >= 'a' && c <= 'z') {
        return c - 'a';
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    // Digits 2 to 7 follow the 26 letters as values 26 to 31.
    if (c >= '2' && c <= '7') {
        return c - '2' + 26;
    }
    return -1;
}

} // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve((bytes.size() * 8 + 4) / 5);
    unsigned buffer = 0;
    int bits = 0;
    for (auto byte : bytes) {
        // Only the low pending bits of buffer are ever read, so bits shifted out of the top do no
        // harm.
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            text += alphabet[(buffer >> bits) & 0x1f];
        }
    }
    if (bits > 0) {
        // Left-aligns the leftover bits in one last character, zero-filled. One byte (8 bits)
        // gives two characters, the second holding 3 data bits and two zeros.
        text += alphabet[(buffer << (5 - bits)) & 0x1f];
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() * 5 / 8);
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        int value = digitValue(c);
        if (value < 0) {
            return std::nullopt;
        }
        buffer = (buffer << 5) | static_cast<unsigned>(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>(buffer >> bits));
        }
    }
    // A canonical encoding leaves fewer than 5 bits over, all of them zero.
    if (bits >= 5 || (buffer & ((1u << bits) - 1)) != 0) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace P2P::Base32
