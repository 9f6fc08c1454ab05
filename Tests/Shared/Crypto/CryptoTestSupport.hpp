/*
 * Helpers shared by the crypto tests: hex conversion for test vectors, a byte view of a string's
 * characters, and a wrapper that turns a thrown CryptoError into its kind so a test can compare
 * failures with EXPECT_EQ.
 */
#pragma once

#include "Shared/Crypto/CryptoError.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Hexadecimal test vectors to bytes and back; blanks in the text are skipped.
inline std::vector<std::uint8_t> fromHex(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    std::string digits;
    for (const char c : text) {
        if (c != ' ' && c != '\n') {
            digits += c;
        }
    }
    // A lone digit left at the end is dropped, so "abc" yields the single byte 0xab.
    for (std::size_t index = 0; index + 1 < digits.size(); index += 2) {
        bytes.push_back(
            static_cast<std::uint8_t>(std::stoul(digits.substr(index, 2), nullptr, 16)));
    }
    return bytes;
}

inline std::string toHex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const auto byte : bytes) {
        // The high nibble comes first, so 0x2C becomes "2c".
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// The kind of CryptoError that an operation throws; none when it succeeds.
template <class Operation>
std::optional<Shared::CryptoError::Kind> cryptoFailureOf(Operation&& operation) {
    try {
        operation();
    } catch (const Shared::CryptoError& error) {
        return error.kind();
    }
    return std::nullopt;
}

inline std::span<const std::uint8_t> bytesOf(std::string_view text) {
    // The span borrows the text's storage and must not outlive the string it views.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
