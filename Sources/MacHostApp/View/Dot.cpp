/*
 * Draws an antialiased filled circle whose size is fixed at construction, and repaints only when
 * the colour really changes.
 */
#include "MacHostApp/View/Dot.hpp"

#include <QPainter>

namespace MacHostApp {

Dot::Dot(int diameter, QColor color, QWidget* parent) : QWidget(parent), color_(color) {
    setFixedSize(diameter, diameter);
}

// An equal colour returns early, so a set that changes nothing causes no repaint and no
// colorChanged signal.
void Dot::setColor(const QColor& color) {
    if (color == color_)
        return;
    color_ = color;
    update();
    Q_EMIT colorChanged();
}

void Dot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(QRectF(rect()));
}

} // namespace MacHostApp
