#pragma once

#include "MacHostCore/UI/QRCodeRenderer.hpp"

#include <optional>
#include <string>

namespace MacHostCore::Testing {

// Reads a rendered QR code back with an independent decoder: the picture is written to a
// PNG file with a light margin and decoded by zbarimg. Gives the decoded bytes, or nothing
// when zbarimg finds no code.
std::optional<std::string> readWithZbar(const QRCodeRenderer::GrayImage& image);

// The same for a module grid, drawn at four pixels per module.
std::optional<std::string> readWithZbar(const QRCodeRenderer::ModuleGrid& grid);

} // namespace MacHostCore::Testing
