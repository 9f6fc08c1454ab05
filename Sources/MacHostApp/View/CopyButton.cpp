/*
 * A text button that cross-fades between two titles. progress_ runs from 0 (only the copy title)
 * to 1 (only the copied title), driven by an animation that repaints on each value. setCopied
 * starts a fade toward the new state from wherever progress_ stands, so a change in mid-fade turns
 * back without a jump.
 */
#include "MacHostApp/View/CopyButton.hpp"

#include "MacHostApp/Appearance/DS.hpp"
#include "MacHostApp/Language/Localized.hpp"
#include "MacHostApp/View/Typography.hpp"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace MacHostApp {
namespace {

// The standard ease-out and ease-in timing curves.
QEasingCurve cubicBezier(QPointF first, QPointF second) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The curve's ends are (0,0) and (1,1); first and second are the control points. Ease-out here
    // is (0,0),(0.58,1), ease-in (0.42,0),(1,1).
    curve.addCubicBezierSegment(first, second, QPointF(1, 1));
    return curve;
}

} // namespace

CopyButton::CopyButton(QWidget* parent) : QAbstractButton(parent) {
    setFont(Typography::geistMono(12, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toReal();
        update();
    });
}

void CopyButton::setCopied(bool copied) {
    if (copied == copied_)
        return;
    copied_ = copied;
    // From wherever a running fade has got to.
    fade_.stop();
    fade_.setStartValue(progress_);
    fade_.setEndValue(copied ? 1.0 : 0.0);
    // Fading in takes 150 ms, fading back 250 ms. Example: turned off at progress 0.4, the fade
    // runs from 0.4 to 0 over the full 250 ms.
    fade_.setDuration(copied ? 150 : 250);
    fade_.setEasingCurve(copied ? cubicBezier({0, 0}, {0.58, 1}) : cubicBezier({0.42, 0}, {1, 1}));
    fade_.start();
    Q_EMIT copiedChanged();
}

QString CopyButton::title() const {
    return copied_ ? L("已复制") : L("复制");
}

QSize CopyButton::sizeHint() const {
    // Wide enough for either title, so that nothing moves or is cut when they swap.
    const QFontMetrics metrics(font());
    const int widest =
        std::max(metrics.horizontalAdvance(L("复制")), metrics.horizontalAdvance(L("已复制")));
    // Never narrower than minimumWidth; the height is one line of the font.
    return {std::max(minimumWidth, widest), metrics.height()};
}

QSize CopyButton::minimumSizeHint() const {
    // Together with the fixed size policy, a layout never squeezes the button below its hint.
    return sizeHint();
}

void CopyButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const auto drawTitle = [&](const QString& title, const QColor& color, qreal opacity) {
        // At progress 0 the copied title is not drawn at all, and at 1 the copy title is not.
        if (opacity <= 0)
            return;
        // While pressed, both titles are dimmed to 60 % of their fade opacity.
        painter.setOpacity(isDown() ? opacity * 0.6 : opacity);
        painter.setPen(color);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, title);
    };
    drawTitle(L("复制"), DS::accent(), 1 - progress_);
    drawTitle(L("已复制"), DS::success(), progress_);
}

void CopyButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // The titles' widths change with the language, so the size hint is recomputed. The texts
        // come from L again at the next paint.
        updateGeometry();
        update();
    }
    QAbstractButton::changeEvent(event);
}

} // namespace MacHostApp
