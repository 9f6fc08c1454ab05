/*
 * Saves test pictures as PNG files in the folder the build names and reads QR codes back from
 * them. Each picture is turned into 8-bit gray before its rows go to zbar.
 */
#include "Screenshots.hpp"

#include "QRCodeReader.hpp"

#include <filesystem>
#include <stdexcept>

namespace MacHostAppTests::Screenshots {

std::string save(const QImage& picture, const std::string& name) {
    const std::filesystem::path folder = ZEMBLY_SCREENSHOT_DIR;
    // Created on each call, so the first save works in a fresh build tree.
    std::filesystem::create_directories(folder);
    const std::string file = (folder / (name + ".png")).string();
    if (!picture.save(QString::fromStdString(file), "PNG"))
        throw std::runtime_error("cannot write " + file);
    return file;
}

std::optional<std::string> readQRCode(const QImage& picture) {
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    MacHostCore::QRCodeRenderer::GrayImage image{
        gray.width(), gray.height(), static_cast<int>(gray.bytesPerLine()), {}};
    image.pixels.assign(gray.constBits(), gray.constBits() + gray.sizeInBytes());
    return MacHostCore::Testing::readWithZbar(image);
}

} // namespace MacHostAppTests::Screenshots
