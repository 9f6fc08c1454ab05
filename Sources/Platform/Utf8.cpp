#include "Platform/Utf8.hpp"

#include <unicode/utf8.h>

namespace Platform {

namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

std::string_view asText(std::span<const std::uint8_t> bytes) noexcept {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

const std::uint8_t* asBytes(std::string_view text) noexcept {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

} // namespace

bool isValidUtf8(std::string_view bytes) noexcept {
    const auto* data = asBytes(bytes);
    for (std::size_t index = 0; index < bytes.size();) {
        UChar32 codePoint = 0;
        U8_NEXT(data, index, bytes.size(), codePoint);
        if (codePoint < 0) {
            return false;
        }
    }
    return true;
}

bool isValidUtf8(std::span<const std::uint8_t> bytes) noexcept {
    return isValidUtf8(asText(bytes));
}

std::string decodeUtf8Lossy(std::string_view bytes) {
    const auto* data = asBytes(bytes);
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t index = 0; index < bytes.size();) {
        const std::size_t start = index;
        UChar32 codePoint = 0;
        // Steps over a whole well-formed character, or over one maximal ill-formed subpart.
        U8_NEXT(data, index, bytes.size(), codePoint);
        if (codePoint < 0) {
            text.append(replacementCharacter);
        } else {
            text.append(bytes.substr(start, index - start));
        }
    }
    return text;
}

std::string decodeUtf8Lossy(std::span<const std::uint8_t> bytes) {
    return decodeUtf8Lossy(asText(bytes));
}

std::size_t incompleteUtf8Tail(std::string_view bytes) noexcept {
    const auto* data = asBytes(bytes);
    // A lead byte is never a trail byte, so a decoder reaches the last one as a boundary.
    for (std::size_t tail = 1; tail <= 3 && tail <= bytes.size(); ++tail) {
        const std::size_t start = bytes.size() - tail;
        if (U8_IS_TRAIL(data[start])) {
            continue;
        }
        if (!U8_IS_LEAD(data[start])) {
            return 0;
        }
        std::size_t index = start;
        UChar32 codePoint = 0;
        U8_NEXT(data, index, bytes.size(), codePoint);
        // Ill-formed only for running out of bytes: every one of them was taken.
        return codePoint < 0 && index == bytes.size() ? tail : 0;
    }
    return 0;
}

} // namespace Platform
