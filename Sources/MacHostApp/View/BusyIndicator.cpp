/*
 * Draws twelve spokes around the centre, and a basic timer moves a step counter one spoke on at
 * each tick. Each paint colours a spoke by how far it trails the counter. The timer runs from
 * showEvent to hideEvent, and animatingChanged fires at both, so isAnimating follows visibility.
 */
#include "MacHostApp/View/BusyIndicator.hpp"

#include "MacHostApp/Appearance/DS.hpp"

#include <QPainter>
#include <QTimerEvent>

namespace MacHostApp {
namespace {

constexpr int spokes = 12;
constexpr int side = 32;
// One turn a second.
constexpr int stepMilliseconds = 1000 / spokes;

} // namespace

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent) {
    setFixedSize(side, side);
}

QSize BusyIndicator::sizeHint() const {
    return {side, side};
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    // With the fixed 32 px side, outer is 16: a 2.56 px pen and spokes from radius 8 to about 14.
    const qreal outer = std::min(width(), height()) / 2.0;
    QPen pen(DS::muted(), outer * 0.16, Qt::SolidLine, Qt::RoundCap);
    for (int spoke = 0; spoke < spokes; ++spoke) {
        // The spoke at the current step is the darkest; the ones behind it fade.
        const int age = (step_ - spoke + spokes) % spokes;
        QColor color = DS::muted();
        // Alpha falls from 1 at age 0 to 0.2 at age 11. For step_ 3, spoke 5 has age (3 - 5 + 12)
        // % 12 = 10 and alpha 1 - 0.8 * 10 / 11 ≈ 0.27. Adding spokes keeps the left operand of %
        // from going negative.
        color.setAlphaF(static_cast<float>(1.0 - 0.8 * age / (spokes - 1)));
        pen.setColor(color);
        painter.setPen(pen);
        painter.save();
        painter.rotate(spoke * 360.0 / spokes);
        painter.drawLine(QPointF(0, -outer * 0.5), QPointF(0, -outer * 0.88));
        painter.restore();
    }
}

void BusyIndicator::timerEvent(QTimerEvent* event) {
    // Timers other than this one go to the base class.
    if (event->timerId() != timer_.timerId())
        return QWidget::timerEvent(event);
    step_ = (step_ + 1) % spokes;
    update();
}

void BusyIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // step_ is not reset, so a shown-again spinner resumes at the spoke where it stopped.
    timer_.start(stepMilliseconds, this);
    Q_EMIT animatingChanged();
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
    Q_EMIT animatingChanged();
}

} // namespace MacHostApp
