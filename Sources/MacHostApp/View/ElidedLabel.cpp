#include "MacHostApp/View/ElidedLabel.hpp"

#include <QPainter>
#include <QStyle>
#include <QTextOption>

namespace MacHostApp {

ElidedLabel::ElidedLabel(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
    Q_EMIT textChanged();
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text_), metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, QFontMetrics(font()).height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QString shown = painter.fontMetrics().elidedText(text_, Qt::ElideRight, width());
    // At the view's leading edge, but in the text's own direction: a code stays left to right
    // with its "…" at its end also in an Arabic view.
    QTextOption option(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft) |
                       Qt::AlignVCenter);
    option.setTextDirection(shown.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    painter.drawText(QRectF(rect()), shown, option);
}

} // namespace MacHostApp
