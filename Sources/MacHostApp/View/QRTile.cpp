/*
 * Turns a code's text into a grayscale QR bitmap and paints it, centred, inside a padded rounded
 * tile. render makes the image at renderScale pixels per module; setImage stores it, takes the
 * module count from its width and resizes the tile so each module gets enough device pixels;
 * paintEvent draws the panel, then the image at a whole device-pixel scale.
 */
#include "MacHostApp/View/QRTile.hpp"

#include "MacHostApp/Appearance/DS.hpp"
#include "MacHostCore/UI/QRCodeRenderer.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace MacHostApp {

QRTile::QRTile(QWidget* parent) : RoundedPanel(16, DS::elevated(), parent) {
    setBorder(DS::borderSubtle());
    setFixedSize(codeSide + 2 * padding, codeSide + 2 * padding);
}

// The text goes to the renderer as UTF-8 bytes; when the renderer yields nothing the result is a
// null image, which paintEvent skips.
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

int QRTile::frameSide(int modules, qreal pixelRatio) {
    if (modules <= 0)
        return codeSide;
    // At ratio 1, 33 modules need ceil(33 * 2 / 1) = 66, raised to 200; 177 modules need 354,
    // lowered to 276. At ratio 2, 177 modules need 177, raised to 200.
    const int needed = static_cast<int>(std::ceil(modules * leastPixelsPerModule / pixelRatio));
    return std::clamp(needed, codeSide, largestCodeSide);
}

void QRTile::setImage(QImage image) {
    image_ = std::move(image);
    // modules() is the image width over renderScale, so a null image counts 0 modules and keeps
    // the 200-point frame.
    const int side = frameSide(modules(), devicePixelRatioF());
    setFixedSize(side + 2 * padding, side + 2 * padding);
    update();
}

void QRTile::paintEvent(QPaintEvent* event) {
    RoundedPanel::paintEvent(event);
    if (image_.isNull())
        return;
    // Whole device pixels per module, centred in the frame.
    const qreal ratio = devicePixelRatioF();
    const int side = width() - 2 * padding;
    // At side 200, ratio 2 and 33 modules: 400 / 33 = 12 device pixels a module, drawn = 33 * 12 /
    // 2 = 198 points, inset = 16 + round(2 / 2 * 2) / 2 = 17; max keeps at least one pixel a
    // module.
    const int pixelsPerModule = std::max(1, static_cast<int>(side * ratio) / modules());
    const qreal drawn = modules() * pixelsPerModule / ratio;
    // The offset is rounded to whole device pixels, so module edges fall on pixel boundaries.
    const qreal inset = padding + std::round((side - drawn) / 2 * ratio) / ratio;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRectF(inset, inset, drawn, drawn), image_);
}

} // namespace MacHostApp
