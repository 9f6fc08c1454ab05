/*
 * Decodes a QR picture with the external zbarimg program, so the renderer's output is checked by a
 * decoder independent of the renderer. The gray-image overload writes a PNG into a fresh temporary
 * folder, runs zbarimg on it through popen, and collects everything it prints. The grid overload
 * first draws each module as a square block of pixels and then takes the same path.
 */
#include "QRCodeReader.hpp"

#include "Support/TemporaryFolder.hpp"

#include <array>
#include <cstdio>
#include <memory>
#include <png.h>
#include <stdexcept>

namespace MacHostCore::Testing {

namespace {

// A white border is added around every image because a decoder needs light space around the code
// to find it.
constexpr int marginPixels = 16;
constexpr int pixelsPerModule = 4;

void writePng(const std::filesystem::path& file, const QRCodeRenderer::GrayImage& image) {
    const int width = image.width + 2 * marginPixels;
    const int height = image.height + 2 * marginPixels;
    // The buffer starts all white, so everything outside the copied picture forms the margin.
    // Example: an 84-pixel image becomes 116 by 116.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height), 255);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Pixels are read through pixel() rather than by raw index, because a source row can
            // be longer than its width; the PNG rows are packed at exactly width bytes.
            pixels[static_cast<std::size_t>((y + marginPixels) * width + x + marginPixels)] =
                image.pixel(x, y);
        }
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(width);
    png.height = static_cast<png_uint_32>(height);
    png.format = PNG_FORMAT_GRAY;
    if (png_image_write_to_file(&png, file.c_str(), 0, pixels.data(), width, nullptr) == 0) {
        throw std::runtime_error(std::string("writing PNG failed: ") + png.message);
    }
}

struct PipeCloser {
    void operator()(FILE* pipe) const noexcept { pclose(pipe); }
};

} // namespace

std::optional<std::string> readWithZbar(const QRCodeRenderer::GrayImage& image) {
    const PlatformTests::TemporaryFolder directory;
    const auto file = directory.path() / "code.png";
    writePng(file, image);

    // The path is ours (a fresh temporary directory) and holds no shell syntax.
    const std::string command = "zbarimg --quiet --raw -Sbinary '" + file.string() + "'";
    std::unique_ptr<FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
    if (!pipe) {
        throw std::runtime_error("cannot run zbarimg");
    }
    std::string output;
    std::array<char, 4096> buffer{};
    // fread returns 0 at the end of output or on an error, and either one ends the loop.
    while (const auto count = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) {
        output.append(buffer.data(), count);
    }
    // The pipe is released first so the deleter does not close it a second time. A non-zero exit
    // status, as when zbarimg finds no code, gives nothing.
    if (pclose(pipe.release()) != 0) {
        return std::nullopt;
    }
    return output;
}

std::optional<std::string> readWithZbar(const QRCodeRenderer::ModuleGrid& grid) {
    // Example: a 21-module grid becomes 84 pixels a side, with rows of exactly 84 bytes.
    const int side = static_cast<int>(grid.size()) * pixelsPerModule;
    QRCodeRenderer::GrayImage image{
        side, side, side, std::vector<std::uint8_t>(static_cast<std::size_t>(side * side))};
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const bool dark = grid[static_cast<std::size_t>(y / pixelsPerModule)]
                                  [static_cast<std::size_t>(x / pixelsPerModule)];
            image.pixels[static_cast<std::size_t>(y * side + x)] = dark ? 0 : 255;
        }
    }
    return readWithZbar(image);
}

} // namespace MacHostCore::Testing
