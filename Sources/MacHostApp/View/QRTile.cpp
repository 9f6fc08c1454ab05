#include "MacHostApp/View/QRTile.hpp"

#include "MacHostApp/Appearance/DS.hpp"
#include "MacHostCore/UI/QRCodeRenderer.hpp"

#include <QPainter>

namespace MacHostApp {

QRTile::QRTile(QWidget* parent) : RoundedPanel(16, DS::elevated(), parent) {
    setBorder(DS::borderSubtle());
    setFixedSize(codeSide + 2 * padding, codeSide + 2 * padding);
}

QImage QRTile::render(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    auto bitmap = MacHostCore::QRCodeRenderer::image(
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), renderScale);
    if (!bitmap)
        return {};
    // The renderer's rows already have Format_Grayscale8's layout; copy() detaches from them.
    return QImage(bitmap->pixels.data(), bitmap->width, bitmap->height, bitmap->bytesPerLine,
                  QImage::Format_Grayscale8)
        .copy();
}

void QRTile::setImage(QImage image) {
    image_ = std::move(image);
    update();
}

void QRTile::paintEvent(QPaintEvent* event) {
    RoundedPanel::paintEvent(event);
    if (image_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(padding, padding, codeSide, codeSide), image_);
}

} // namespace MacHostApp
