#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace MacHostCore {

// Renders a text's QR code (its UTF-8 bytes, error correction M) as modules, a bitmap or
// terminal text. Every operation gives nothing for an empty text or one too long to encode.
class QRCodeRenderer {
public:
    // One row per module row, top row first; `true` is a dark module.
    using ModuleGrid = std::vector<std::vector<bool>>;

    // 8-bit grayscale pixels, top row first, 0 dark and 255 light; each row starts at a
    // multiple of four bytes, as QImage::Format_Grayscale8 expects.
    struct GrayImage {
        int width = 0;
        int height = 0;
        int bytesPerLine = 0;
        std::vector<std::uint8_t> pixels;

        std::uint8_t pixel(int x, int y) const { return pixels[y * bytesPerLine + x]; }
    };

    QRCodeRenderer() = delete;

    // The code with every module enlarged `scale` times in both directions; nothing for a
    // scale below 1 or an image too large to address.
    static std::optional<GrayImage> image(std::string_view text, int scale);

    // The code, one entry per module, without a margin.
    static std::optional<ModuleGrid> modules(std::string_view text);

    // The code as lines of half blocks in 24-bit colour, two module rows per line, with
    // `quietZone` light modules added on every side (a negative zone crops the code).
    static std::optional<std::string> terminalString(std::string_view text, std::int64_t quietZone);
};

} // namespace MacHostCore
