/*
 * Paints a widget as a rounded rectangle in its fill colour with an optional one-pixel border;
 * every setter repaints and emits appearanceChanged, but only when its value changes.
 */
#include "MacHostApp/View/RoundedPanel.hpp"

#include <QPainter>
#include <QPainterPath>

namespace MacHostApp {

RoundedPanel::RoundedPanel(qreal cornerRadius, QColor fill, QWidget* parent)
    : QWidget(parent), cornerRadius_(cornerRadius), fill_(fill) {
}

void RoundedPanel::setFill(const QColor& fill) {
    // Unchanged values return early, so setting the same colour triggers neither a repaint nor the
    // signal.
    if (fill == fill_)
        return;
    fill_ = fill;
    update();
    Q_EMIT appearanceChanged();
}

void RoundedPanel::setBorder(const QColor& border) {
    if (border == border_)
        return;
    border_ = border;
    update();
    Q_EMIT appearanceChanged();
}

void RoundedPanel::setCornerRadius(qreal radius) {
    if (radius == cornerRadius_)
        return;
    cornerRadius_ = radius;
    update();
    Q_EMIT appearanceChanged();
}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    // A negative radius becomes half the height: a panel 24 high gets radius 12, making round
    // ends.
    const qreal radius = cornerRadius_ < 0 ? bounds.height() / 2 : cornerRadius_;
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius, radius);
    painter.fillPath(shape, fill_);
    // A default-constructed QColor is invalid, so no border is drawn until setBorder gets a valid
    // colour.
    if (border_.isValid()) {
        // Half a pixel in, so that the whole line lies inside the edge.
        const QRectF line = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(border_, 1));
        painter.setBrush(Qt::NoBrush);
        // The radius shrinks by the same half pixel as the rectangle, so the line follows the
        // fill's curve.
        painter.drawRoundedRect(line, radius - 0.5, radius - 0.5);
    }
}

} // namespace MacHostApp
