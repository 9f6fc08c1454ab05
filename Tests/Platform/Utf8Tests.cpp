/*
 * Checks the UTF-8 helpers in Platform against one table of byte strings. isValidUtf8 and
 * decodeUtf8Lossy each run on the std::string and on a std::uint8_t vector copy of the same bytes,
 * and incompleteUtf8Tail runs on the string alone. A second test feeds every byte value through
 * decodeUtf8Lossy and requires the result to validate.
 */
#include "Platform/Utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What decodeUtf8Lossy is expected to emit for each ill-formed subpart; the rows build their
// expected outputs from it with times and concatenation.
const std::string replacement = "\xEF\xBF\xBD";

// Joins count copies of text; a count of 0 gives an empty string.
std::string times(std::size_t count, const std::string& text) {
    std::string result;
    for (std::size_t index = 0; index < count; ++index) {
        result += text;
    }
    return result;
}

struct Case {
    const char* name;
    std::string bytes;
    bool valid;
    std::string lossy;      // each maximal ill-formed subpart becomes one U+FFFD
    std::size_t incomplete; // bytes a stream decoder keeps back at the end
};

TEST(Utf8, ValidatesDecodesAndFindsACutCharacter) {
    // Only rows whose bytes end in a sequence cut short have a nonzero incomplete count. For
    // example, "two of three at the end" keeps back 2 bytes and lossy-decodes them as one
    // replacement, while "overlong start at the end" keeps back 0 and yields two replacements,
    // since its bytes can't begin a well-formed sequence. A string holding a NUL is built with an
    // explicit length, because a plain literal would end at the NUL.
    const std::vector<Case> cases = {
        {"empty", "", true, "", 0},
        {"ascii", "sk-qz-abc", true, "sk-qz-abc", 0},
        {"nul byte", std::string("a\0b", 3), true, std::string("a\0b", 3), 0},
        {"two bytes", "\xC3\xA9", true, "\xC3\xA9", 0},
        {"three bytes", "\xE6\xA8\xA1\xE5\x9E\x8B", true, "\xE6\xA8\xA1\xE5\x9E\x8B", 0},
        {"four bytes", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80", 0},
        {"lowest of each length", "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", true,
         "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", 0},
        {"highest code point U+10FFFF", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF", 0},
        {"around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", true, "\xED\x9F\xBF\xEE\x80\x80", 0},
        {"noncharacter U+FFFE", "\xEF\xBF\xBE", true, "\xEF\xBF\xBE", 0},
        {"overlong slash, two bytes", "\xC0\xAF", false, times(2, replacement), 0},
        {"overlong, lead C1", "\xC1\xBF", false, times(2, replacement), 0},
        {"overlong, three bytes", "\xE0\x80\xAF", false, times(3, replacement), 0},
        {"overlong, four bytes", "\xF0\x8F\xBF\xBF", false, times(4, replacement), 0},
        {"high surrogate", "\xED\xA0\x80", false, times(3, replacement), 0},
        {"low surrogate", "\xED\xBF\xBF", false, times(3, replacement), 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false, times(4, replacement), 0},
        {"lead F5", "\xF5\x80\x80\x80", false, times(4, replacement), 0},
        {"byte FF",
         "a\xFF"
         "b",
         false, "a" + replacement + "b", 0},
        {"stray continuation", "\x80x", false, replacement + "x", 0},
        {"cut short inside", "\xE6\xA8z", false, replacement + "z", 0},
        {"four bytes cut short inside", "\xF0\x9F\x98z", false, replacement + "z", 0},
        {"lead at the end", "a\xE6", false, "a" + replacement, 1},
        {"two of three at the end", "a\xE6\xA8", false, "a" + replacement, 2},
        {"three of four at the end", "\xF0\x9F\x98", false, replacement, 3},
        {"valid then cut at the end", "\xC3\xA9\xC3", false, "\xC3\xA9" + replacement, 1},
        {"invalid lead at the end", "a\xC0", false, "a" + replacement, 0},
        {"overlong start at the end", "a\xE0\x80", false, "a" + times(2, replacement), 0},
        {"continuation too many", "\xC3\xA9\x80", false, "\xC3\xA9" + replacement, 0},
    };
    for (const auto& c : cases) {
        // Names the failing row in each expectation's message.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Platform::isValidUtf8(c.bytes), c.valid);
        const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(Platform::isValidUtf8(bytes), c.valid);
        EXPECT_EQ(Platform::decodeUtf8Lossy(c.bytes), c.lossy);
        EXPECT_EQ(Platform::decodeUtf8Lossy(bytes), c.lossy);
        EXPECT_EQ(Platform::incompleteUtf8Tail(c.bytes), c.incomplete);
    }
}

TEST(Utf8, LossyTextIsAlwaysValid) {
    std::string everyByte;
    // Each of the 256 byte values is followed by the same two-byte cut sequence, so every byte
    // value is checked next to a cut sequence, and the whole string can't be valid.
    for (int byte = 0; byte < 256; ++byte) {
        everyByte += static_cast<char>(byte);
        everyByte += "\xE6\xA8";
    }
    EXPECT_FALSE(Platform::isValidUtf8(everyByte));
    EXPECT_TRUE(Platform::isValidUtf8(Platform::decodeUtf8Lossy(everyByte)));
}

} // namespace
