/*
 * Tests leadingGraphemeClusters, which returns the start of a text holding at most count
 * characters as a reader sees them, keeping combined sequences whole.
 */
#include "Platform/GraphemeClusters.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    std::string text;
    std::size_t count;
    std::string expected;
};

TEST(GraphemeClusters, CountsCharactersAsAReaderSeesThem) {
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467"; // one emoji
    const std::string flag = "\U0001F1E9\U0001F1EA";
    const std::string accented = "e\u0301";
    const Case cases[] = {
        {"", 3, ""},
        {"abc", 0, ""},
        {"abc", 3, "abc"},
        {"abc", 10, "abc"},
        {"abcdef", 4, "abcd"},
        {"你好世界", 2, "你好"},
        {family + "x", 1, family},
        {flag + flag + flag, 2, flag + flag},
        {accented + accented + "z", 2, accented + accented},
        {"\r\nab", 2, "\r\na"}, // a line break of two bytes is one character
        {"a\xFF"
         "bc",
         2, "a\xFF"}, // a stray byte counts as one character
    };
    // A count of 0 gives an empty string and a count beyond the text gives all of it. For example,
    // "abcdef" with 4 gives "abcd", and an e followed by a combining accent is one character, so 2
    // keeps both accented letters.
    for (const auto& [text, count, expected] : cases) {
        EXPECT_EQ(Platform::leadingGraphemeClusters(text, count), expected)
            << "text \"" << text << "\", count " << count;
    }
}

} // namespace
