/*
 * Tests the three forms QRCodeRenderer produces from a text: the module grid, a gray image
 * enlarged by a whole factor, and a string of terminal escape sequences. Empty text, text that
 * fits no version, and non-positive scales must give nothing. Otherwise zbar decodes the grid and
 * the image back, the image is compared pixel by pixel with the grid, and the grid of "A" is
 * compared with a fixed picture. The terminal output is parsed back into a picture of modules to
 * check its layout, its quiet zone and its cropping.
 */
#include "MacHostCore/UI/QRCodeRenderer.hpp"
#include "QRCodeReader.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <string_view>

namespace MacHostCore {
namespace {

using Testing::readWithZbar;

// The unpadded base64url text of `bytes`, as the pairing code writes its JSON.
std::string base64url(const std::string& bytes) {
    // EVP_EncodeBlock writes padded base64 plus a terminating NUL, hence four characters per
    // started group of three bytes, plus one. The returned length leaves the NUL out. Example: 5
    // bytes need a 9-character buffer and give length 8 with one '='; after the padding is
    // dropped, 7 characters remain.
    std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    encoded.resize(static_cast<std::size_t>(length));
    std::replace(encoded.begin(), encoded.end(), '+', '-');
    std::replace(encoded.begin(), encoded.end(), '/', '_');
    encoded.erase(std::remove(encoded.begin(), encoded.end(), '='), encoded.end());
    return encoded;
}

// A pairing code as large as the application makes one: every member set, a long ticket.
std::string fullLengthPairingCode() {
    // The 420-character ticket and the multi-byte UTF-8 device name push the encoded code past 900
    // characters, which the round-trip test checks before relying on it.
    const std::string json =
        R"json({"deviceName":"林的 ThinkPad X1 Carbon Gen 11 (工作站)",)json"
        R"("apiKey":"sk-qz-8Qm1x_Zr0yV3bT7wLcN2pK5hJd9sGfAe",)"
        R"("macPublicKeyRaw":"3q2+7wAAAAC6vLq8ycnJyf7+/v4AAQIDBAUGBwgJCgs=",)"
        R"("sessionToken":"6F1C2B7A-9D4E-4F3A-8B21-0C5D7E9FA1B3",)"
        R"("irohTicket":")" +
        std::string(420, 'q') +
        R"(",)"
        R"("endpointId":"4b1f0c9e2d7a6b5c8e3f1a0d9c7b6e5f4a3b2c1d0e9f8a7b6c5d4e3f2a1b0c9d"})";
    return base64url(json);
}

TEST(QRCodeRendererTests, EmptyTextGivesNothing) {
    EXPECT_FALSE(QRCodeRenderer::modules(""));
    EXPECT_FALSE(QRCodeRenderer::image("", 10));
    EXPECT_FALSE(QRCodeRenderer::terminalString("", 1));
}

TEST(QRCodeRendererTests, TextTooLongForAnyVersionGivesNothing) {
    // 3000 bytes exceed the largest QR version's byte-mode capacity, which is 2953 at the lowest
    // error-correction level.
    const std::string tooLong(3000, 'x');
    EXPECT_FALSE(QRCodeRenderer::modules(tooLong));
    EXPECT_FALSE(QRCodeRenderer::image(tooLong, 10));
    EXPECT_FALSE(QRCodeRenderer::terminalString(tooLong, 1));
}

TEST(QRCodeRendererTests, ZbarReadsBackTheModuleGridAndTheScaledImage) {
    const std::string pairingCode = fullLengthPairingCode();
    ASSERT_GT(pairingCode.size(), 900U);
    for (const std::string& text : {std::string("A"), std::string("hello, world"),
                                    std::string("模型服务器 ✓ ünïcode"), pairingCode}) {
        SCOPED_TRACE(text);
        const auto grid = QRCodeRenderer::modules(text);
        ASSERT_TRUE(grid);
        EXPECT_EQ(readWithZbar(*grid), text);

        const auto image = QRCodeRenderer::image(text, 10);
        ASSERT_TRUE(image);
        EXPECT_EQ(readWithZbar(*image), text);
    }
}

TEST(QRCodeRendererTests, ImageEnlargesEveryModuleByTheScale) {
    const auto grid = QRCodeRenderer::modules("A");
    ASSERT_TRUE(grid);
    for (const int scale : {1, 3, 10}) {
        const auto image = QRCodeRenderer::image("A", scale);
        ASSERT_TRUE(image);
        const int side = static_cast<int>(grid->size()) * scale;
        EXPECT_EQ(image->width, side);
        EXPECT_EQ(image->height, side);
        // Rows may be padded to a multiple of four bytes, so bytesPerLine has only a lower bound.
        // Example: at scale 3 the side is 63 pixels, so each row holds at least 63 bytes.
        EXPECT_EQ(image->bytesPerLine % 4, 0);
        EXPECT_GE(image->bytesPerLine, side);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const bool dark = (*grid)[static_cast<std::size_t>(y / scale)]
                                         [static_cast<std::size_t>(x / scale)];
                ASSERT_EQ(image->pixel(x, y), dark ? 0 : 255)
                    << "scale " << scale << " at " << x << "," << y;
            }
        }
    }
    // A zero or negative scale yields no image.
    EXPECT_FALSE(QRCodeRenderer::image("A", 0));
    EXPECT_FALSE(QRCodeRenderer::image("A", -2));
}

// The code of "A": version 1, 21 modules a side, no margin.
const std::vector<std::string> pictureOfA = {
    "#######.##.#..#######", "#.....#..##...#.....#", "#.###.#..####.#.###.#",
    "#.###.#.###...#.###.#", "#.###.#.###.#.#.###.#", "#.....#.####..#.....#",
    "#######.#.#.#.#######", "........#.###........", "#...#.###..#.#####..#",
    "..#.#...#..##..#.#.##", "####.##...##..#####..", "###....#.#...##.#.##.",
    "###.#####...###...###", "........#.#.###...###", "#######.##..##.....#.",
    "#.....#..####..#.#.#.", "#.###.#.####..#######", "#.###.#..#.##..#.#.##",
    "#.###.#....#..#####..", "#.....#..#...##.#.#..", "#######.#.#.###...#.#",
};

TEST(QRCodeRendererTests, ModulesOfASmallTextMatchItsKnownCode) {
    const auto grid = QRCodeRenderer::modules("A");
    ASSERT_TRUE(grid);
    std::vector<std::string> picture;
    // The grid is printed as rows of '#' and '.' so that a mismatch shows as a readable picture.
    for (const auto& row : *grid) {
        std::string line;
        for (const bool dark : row) {
            line += dark ? '#' : '.';
        }
        picture.push_back(line);
    }
    EXPECT_EQ(picture, pictureOfA);
}

// Takes `prefix` off the front of `text` when it is there.
bool consume(std::string_view& text, std::string_view prefix) {
    // substr stops at the end of the text, so a text shorter than the prefix compares unequal and
    // is left untouched.
    if (text.substr(0, prefix.size()) != prefix) {
        return false;
    }
    text.remove_prefix(prefix.size());
    return true;
}

// Reads one colour of a cell: '#' for black, '.' for white, nothing for anything else.
std::optional<char> consumeColour(std::string_view& text) {
    if (consume(text, "0;0;0m")) {
        return '#';
    }
    if (consume(text, "255;255;255m")) {
        return '.';
    }
    return std::nullopt;
}

// Turns terminal output back into a picture, two rows per line, accepting only the exact
// cell sequence ESC[38;2;<top>m ESC[48;2;<bottom>m U+2580 and the line end ESC[0m LF.
std::vector<std::string> pictureOfTerminalText(std::string_view text) {
    std::vector<std::string> picture;
    while (!text.empty()) {
        std::string top;
        std::string bottom;
        // Cells are read until the line's reset and newline. Text that ends without them fails as
        // a malformed cell, because the next cell prefix is missing.
        while (!consume(text, "\x1b[0m\n")) {
            std::optional<char> upper;
            std::optional<char> lower;
            // The foreground is the upper module and the background the lower one, drawn under the
            // upper-half block. The assignments inside the condition stop at the first part that
            // does not match.
            const bool wellFormed = consume(text, "\x1b[38;2;") && (upper = consumeColour(text)) &&
                                    consume(text, "\x1b[48;2;") && (lower = consumeColour(text)) &&
                                    consume(text, "\u2580");
            if (!wellFormed) {
                ADD_FAILURE() << "malformed cell before: " << text.substr(0, 40);
                // Returns what was read so far, so the test's own comparison fails as well and
                // shows where parsing stopped.
                return picture;
            }
            top += *upper;
            bottom += *lower;
        }
        picture.push_back(top);
        picture.push_back(bottom);
    }
    return picture;
}

std::vector<std::string> withQuietZone(const std::vector<std::string>& picture, std::size_t zone) {
    // Assumes a square picture, using the row count as the width. Example: 21 rows with zone 1
    // become 23 rows of 23.
    const std::size_t side = picture.size() + 2 * zone;
    std::vector<std::string> padded(zone, std::string(side, '.'));
    for (const auto& row : picture) {
        padded.push_back(std::string(zone, '.') + row + std::string(zone, '.'));
    }
    padded.insert(padded.end(), zone, std::string(side, '.'));
    return padded;
}

TEST(QRCodeRendererTests, TerminalStringDrawsTwoModuleRowsPerLineWithTheQuietZone) {
    for (const std::size_t zone : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(zone);
        const auto text = QRCodeRenderer::terminalString("A", static_cast<std::int64_t>(zone));
        ASSERT_TRUE(text);
        auto expected = withQuietZone(pictureOfA, zone);
        // Each line holds two module rows, so an odd count is completed with a light row. Example:
        // zone 0 gives 21 rows, drawn as 11 lines; zone 1 gives 23, drawn as 12.
        if (expected.size() % 2 == 1) {
            expected.push_back(std::string(expected.front().size(), '.')); // light lower halves
        }
        EXPECT_EQ(pictureOfTerminalText(*text), expected);
    }
}

TEST(QRCodeRendererTests, TerminalStringWithNegativeQuietZoneCropsTheCode) {
    const std::string black = "\x1b[38;2;0;0;0m";
    const std::string white = "\x1b[38;2;255;255;255m";
    const std::string onBlack = "\x1b[48;2;0;0;0m\u2580";
    const std::string onWhite = "\x1b[48;2;255;255;255m\u2580";
    const std::string reset = "\x1b[0m\n";
    // The centre 3 x 3 modules of "A" (rows and columns 9 to 11) are "..#", ".##", "#..".
    EXPECT_EQ(QRCodeRenderer::terminalString("A", -9),
              white + onWhite + white + onBlack + black + onBlack + reset + //
                  black + onWhite + white + onWhite + white + onWhite + reset);
    // A zone of -10 leaves only module (10, 10), which is dark, above a light lower half.
    EXPECT_EQ(QRCodeRenderer::terminalString("A", -10), black + onWhite + reset);
    // Cropping away every module gives an empty string, not an absent result, and so does cropping
    // far past the code.
    EXPECT_EQ(QRCodeRenderer::terminalString("A", -11), "");
    EXPECT_EQ(QRCodeRenderer::terminalString("A", -40), "");
}

} // namespace
} // namespace MacHostCore
