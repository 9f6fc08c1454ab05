#include "Platform/AsciiCase.hpp"

#include <gtest/gtest.h>

namespace {

struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
};

TEST(AsciiCase, FoldsAsciiLettersOnly) {
    const Case cases[] = {
        {"Transfer-Encoding", "transfer-encoding", true},
        {"BEARER", "bearer", true},
        {"", "", true},
        {"bearer", "bearer ", false}, // lengths differ
        {"bearer", "bearex", false},
        {"[", "{", false},               // 0x5B and 0x7B are not letters
        {"\xC3\x89", "\xC3\xA9", false}, // É and é: not ASCII, compared as they are
        {"\xC9", "\xE9", false},         // the same letters in Latin-1
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Platform::equalsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    }
    EXPECT_TRUE(Platform::containsIgnoringCase("gzip, CHUNKED", "chunked"));
    EXPECT_TRUE(Platform::containsIgnoringCase("anything", ""));
    EXPECT_FALSE(Platform::containsIgnoringCase("chunk", "chunked"));
}

} // namespace
