/*
 * Converts bytes to padded base64 text and back with OpenSSL's block codec; the decoder checks the
 * length, padding and alphabet itself first.
 */
#include "Platform/Base64.hpp"

#include <openssl/evp.h>

namespace Platform {

namespace {

bool isAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

} // namespace

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    // EVP_EncodeBlock writes a terminating NUL after the text.
    std::string buffer(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(buffer.data()),
                                        bytes.data(), static_cast<int>(bytes.size()));
    buffer.resize(static_cast<std::size_t>(written));
    return buffer;
}

std::optional<Bytes> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    // At most two trailing '=' count as padding; any other '=' fails the alphabet check below.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        if (!isAlphabet(text[i])) {
            return std::nullopt;
        }
    }
    Bytes bytes(text.size() / 4 * 3);
    if (!text.empty()) {
        const int decoded =
            EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
        if (decoded < 0) {
            return std::nullopt;
        }
        // EVP_DecodeBlock counts a padded group as three bytes, so "TWE=" yields 3, and removing
        // the one padding byte leaves 2.
        bytes.resize(static_cast<std::size_t>(decoded) - padding);
    }
    return bytes;
}

} // namespace Platform
