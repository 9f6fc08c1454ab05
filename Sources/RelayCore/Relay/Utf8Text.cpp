/*
 * Decodes bytes as UTF-8 without ever failing. Well-formed sequences are copied unchanged, and
 * each maximal ill-formed subpart becomes one U+FFFD, following the Unicode standard's replacement
 * practice.
 */
#include "RelayCore/Relay/Utf8Text.hpp"

#include <cstddef>

namespace RelayCore {
namespace {

// U+FFFD in its three-byte UTF-8 form.
constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

bool isContinuation(std::uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

// Length of the well-formed sequence starting at bytes[0], or 0 with `consumed` set to the
// length of the maximal ill-formed subpart that one replacement character stands for.
std::size_t wellFormedLength(std::span<const std::uint8_t> bytes, std::size_t& consumed) {
    const std::uint8_t lead = bytes[0];
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    // The second-byte bounds rule out overlong forms (E0 needs A0..BF, F0 needs 90..BF),
    // surrogates (ED needs 80..9F) and values past U+10FFFF (F4 needs 80..8F). C0, C1 and F5..FF
    // never start a sequence.
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        consumed = 1;
        return 0;
    }
    // A missing byte or a bad byte at `index` makes the bytes before it one ill-formed subpart.
    // For E2 82 41, index 2 fails and consumed is 2, so E2 82 becomes one U+FFFD and 41 is then
    // decoded as A.
    for (std::size_t index = 1; index < length; ++index) {
        const bool inRange =
            index < bytes.size() && (index == 1 ? bytes[index] >= low && bytes[index] <= high
                                                : isContinuation(bytes[index]));
        if (!inRange) {
            consumed = index;
            return 0;
        }
    }
    return length;
}

} // namespace

std::string decodeUtf8Lossy(std::span<const std::uint8_t> bytes) {
    std::string text;
    // The reserve is exact for well-formed input. Each replaced byte run grows the text by up to
    // three bytes.
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        std::size_t consumed = 0;
        if (const std::size_t length = wellFormedLength(bytes, consumed); length > 0) {
            text.append(reinterpret_cast<const char*>(bytes.data()), length);
            bytes = bytes.subspan(length);
        } else {
            text.append(replacementCharacter);
            bytes = bytes.subspan(consumed);
        }
    }
    return text;
}

} // namespace RelayCore
