/*
 * Encodes text into a QR module grid with libqrencode and draws that grid either as a grayscale
 * bitmap or as coloured half-block terminal text. modules() is the only caller of the encoder.
 * image() and terminalString() each build their output from its grid, so they fail whenever it
 * does. The grid is square, its side the width the encoder picked.
 */
#include "MacHostCore/UI/QRCodeRenderer.hpp"

#include <qrencode.h>

#include <limits>
#include <memory>

namespace MacHostCore {

namespace {

// Releases the encoder's result on every return path of modules().
struct QRcodeDeleter {
    void operator()(QRcode* code) const noexcept { QRcode_free(code); }
};

// Colour components in the "r;g;b" form that the 24-bit escape sequences below expect.
constexpr std::string_view darkColour = "0;0;0";
constexpr std::string_view lightColour = "255;255;255";

} // namespace

std::optional<QRCodeRenderer::ModuleGrid> QRCodeRenderer::modules(std::string_view text) {
    // The encoder takes its length as an int, so longer texts cannot be passed to it.
    if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    // Version 0 lets the library choose the smallest symbol that holds the bytes at level M. A
    // null result means the data did not fit or encoding failed.
    const std::unique_ptr<QRcode, QRcodeDeleter> code(
        QRcode_encodeData(static_cast<int>(text.size()),
                          reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M));
    if (!code) {
        return std::nullopt;
    }
    const auto width = static_cast<std::size_t>(code->width);
    ModuleGrid grid(width, std::vector<bool>(width));
    for (std::size_t row = 0; row < width; ++row) {
        for (std::size_t column = 0; column < width; ++column) {
            // Only the lowest bit of each byte marks a dark module.
            grid[row][column] = (code->data[row * width + column] & 1) != 0;
        }
    }
    return grid;
}

std::optional<QRCodeRenderer::GrayImage> QRCodeRenderer::image(std::string_view text, int scale) {
    if (scale < 1) {
        return std::nullopt;
    }
    const auto grid = modules(text);
    if (!grid) {
        return std::nullopt;
    }
    const auto side = static_cast<std::int64_t>(grid->size()) * scale;
    // Rounds each row up to a multiple of four. A 21-module code at scale 3 is 63 pixels wide with
    // 64 bytes per line, and the extra byte stays light.
    const auto bytesPerLine = (side + 3) / 4 * 4;
    // The size is computed in 64 bits, so this check runs before the buffer size or the int fields
    // can overflow.
    if (bytesPerLine * side > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    GrayImage result{static_cast<int>(side), static_cast<int>(side), static_cast<int>(bytesPerLine),
                     std::vector<std::uint8_t>(static_cast<std::size_t>(bytesPerLine * side), 255)};
    for (std::int64_t y = 0; y < side; ++y) {
        // Pixel (x, y) takes the colour of module row y / scale, column x / scale.
        const auto& moduleRow = (*grid)[static_cast<std::size_t>(y / scale)];
        for (std::int64_t x = 0; x < side; ++x) {
            if (moduleRow[static_cast<std::size_t>(x / scale)]) {
                result.pixels[static_cast<std::size_t>(y * bytesPerLine + x)] = 0;
            }
        }
    }
    return result;
}

std::optional<std::string> QRCodeRenderer::terminalString(std::string_view text,
                                                          std::int64_t quietZone) {
    const auto grid = modules(text);
    if (!grid) {
        return std::nullopt;
    }
    const auto height = static_cast<std::int64_t>(grid->size());
    const auto width =
        grid->empty() ? std::int64_t{0} : static_cast<std::int64_t>(grid->front().size());
    const auto rows = height + 2 * quietZone;
    const auto columns = width + 2 * quietZone;
    const auto colourAt = [&](std::int64_t y, std::int64_t x) {
        const auto row = y - quietZone;
        const auto column = x - quietZone;
        const bool inside = row >= 0 && row < height && column >= 0 && column < width;
        const bool dark =
            inside && (*grid)[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
        return dark ? darkColour : lightColour;
    };

    std::string output;
    // Each output line covers two rows. With 21 modules and a zone of 2 there are 25 rows, giving
    // 13 lines whose final bottom half is light.
    for (std::int64_t y = 0; y < rows; y += 2) {
        for (std::int64_t x = 0; x < columns; ++x) {
            const auto top = colourAt(y, x);
            const auto bottom = y + 1 < rows ? colourAt(y + 1, x) : lightColour;
            output += "\x1b[38;2;";
            output += top;
            output += "m\x1b[48;2;";
            output += bottom;
            // The upper half block is drawn in the foreground colour (top row) over the background
            // colour (bottom row). The reset at each line's end clears both.
            output += "m\u2580";
        }
        output += "\x1b[0m\n";
    }
    return output;
}

} // namespace MacHostCore
