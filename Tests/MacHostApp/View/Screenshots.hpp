#pragma once

#include <QImage>

#include <optional>
#include <string>

namespace MacHostAppTests::Screenshots {

// Writes `picture` as <name>.png into the build tree's screenshots folder and gives its path.
std::string save(const QImage& picture, const std::string& name);

// The text of the QR code in `picture`, read by zbarimg; nothing when it finds none.
std::optional<std::string> readQRCode(const QImage& picture);

} // namespace MacHostAppTests::Screenshots
