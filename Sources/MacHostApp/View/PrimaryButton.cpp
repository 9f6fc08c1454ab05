/*
 * Paints a filled, rounded accent button with centred white single-line text. It dims while held
 * down and shows a darker accent ring while it has focus. It stretches in width, but its height is
 * the font height plus padding.
 */
#include "MacHostApp/View/PrimaryButton.hpp"

#include "MacHostApp/Appearance/DS.hpp"
#include "MacHostApp/View/Typography.hpp"

#include <QPainter>
#include <QPainterPath>

namespace MacHostApp {
namespace {

constexpr int verticalPadding = 12;
constexpr qreal cornerRadius = 12;

} // namespace

PrimaryButton::PrimaryButton(QWidget* parent) : QAbstractButton(parent) {
    setFont(Typography::geist(15, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize PrimaryButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // Example: a text 100 pixels wide with a 20-pixel font height gives 124 x 44, because the same
    // padding is added on both axes.
    return {metrics.horizontalAdvance(text()) + 2 * verticalPadding,
            metrics.height() + 2 * verticalPadding};
}

QSize PrimaryButton::minimumSizeHint() const {
    // A width of 0 lets the layout narrow the button freely, while the full height is kept.
    return {0, sizeHint().height()};
}

void PrimaryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A plain button only dims while it is pressed.
    if (isDown())
        painter.setOpacity(0.75);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(shape, DS::accent());
    painter.setPen(QColor(Qt::white));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    if (hasFocus()) {
        QPen focus(DS::accent().darker(130), 2);
        painter.setPen(focus);
        // Inset by one pixel so the 2-pixel pen stays inside the widget, with the corner radius
        // reduced to match.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), cornerRadius - 1,
                                cornerRadius - 1);
    }
}

} // namespace MacHostApp
