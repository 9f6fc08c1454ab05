/*
 * Paints the logo pixmap into a fixed square with rounded corners, scaled to fit with its aspect
 * ratio kept and centred in the frame. A null pixmap paints nothing.
 */
#include "MacHostApp/View/LogoView.hpp"

#include <QPainter>
#include <QPainterPath>

namespace MacHostApp {

LogoView::LogoView(QPixmap logo, QWidget* parent) : QWidget(parent), logo_(std::move(logo)) {
    setFixedSize(side, side);
}

void LogoView::paintEvent(QPaintEvent*) {
    if (logo_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.setClipPath(clip);
    // Fit: the whole image, its aspect kept, centred in the frame.
    const QSizeF fitted = logo_.deviceIndependentSize().scaled(size(), Qt::KeepAspectRatio);
    // Example: an 80 x 40 image fits as 40 x 20 and is drawn at (0, 10), leaving equal bands above
    // and below.
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                        fitted);
    painter.drawPixmap(target, logo_, QRectF(logo_.rect()));
}

} // namespace MacHostApp
