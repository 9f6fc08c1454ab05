/*
 * Checks that each colour function in the table returns a valid colour whose 8-bit sRGB value at
 * full opacity equals the row's three bytes. Each row pairs a printable name, a function pointer
 * and the expected bytes, and the instantiation names each test after its token.
 */
#include "MacHostApp/Appearance/DS.hpp"

#include <gtest/gtest.h>

using MacHostApp::DS;

namespace {

struct Token {
    const char* name;
    QColor (*colour)();
    int red, green, blue;
};

void PrintTo(const Token& token, std::ostream* out) {
    *out << token.name;
}

const Token tokens[] = {
    {"base", &DS::base, 250, 249, 245},
    {"elevated", &DS::elevated, 255, 255, 255},
    {"elevated2", &DS::elevated2, 240, 237, 228},
    {"ink", &DS::ink, 25, 25, 25},
    {"ink2", &DS::ink2, 74, 69, 63},
    {"muted", &DS::muted, 120, 113, 108},
    {"subtle", &DS::subtle, 184, 178, 167},
    {"borderSubtle", &DS::borderSubtle, 231, 228, 219},
    {"accent", &DS::accent, 217, 119, 87},
    {"success", &DS::success, 91, 127, 76},
};

class ColourTokens : public ::testing::TestWithParam<Token> {};

} // namespace

TEST_P(ColourTokens, HaveExactlyTheirBytesAtFullOpacity) {
    const Token& token = GetParam();
    const QColor colour = token.colour();
    EXPECT_TRUE(colour.isValid());
    // Through the 8-bit sRGB form, as a painter receives it.
    EXPECT_EQ(colour.toRgb().rgba(), qRgba(token.red, token.green, token.blue, 255));
}

// gtest accepts only letters, digits and underscores in these names, and every token name here
// keeps to them.
INSTANTIATE_TEST_SUITE_P(EveryToken, ColourTokens, ::testing::ValuesIn(tokens),
                         [](const auto& row) { return std::string(row.param.name); });
