/*
 * Builds the footer row from a state label on the leading side, a stretch, and a gear tool button
 * that pops up the settings menu when pressed. The gear icon is painted at run time from a path,
 * at 1x and at 2x. setState passes every state on to the menu, but rewrites the label only when
 * the live flag flips. The label text comes from retranslate, which also runs on each language
 * change.
 */
#include "MacHostApp/View/FooterRow.hpp"

#include "MacHostApp/Appearance/DS.hpp"
#include "MacHostApp/Language/Localized.hpp"
#include "MacHostApp/View/SettingsMenu.hpp"
#include "MacHostApp/View/Typography.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <cmath>
#include <numbers>

namespace MacHostApp {
namespace {

constexpr int gearSide = 16;

// A gear drawn as a path: a toothed ring around a hole, in one colour, at `scale` pixels per
// point.
QPixmap gearPixmap(const QColor& color, qreal scale) {
    // At scale 2 the pixmap is 32 x 32 pixels, but with the device pixel ratio set it still paints
    // as 16 x 16 points, so all coordinates below stay in points.
    QPixmap pixmap(QSize(gearSide, gearSide) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moves the origin to the centre, (8, 8), so each tooth can be rotated about it.
    painter.translate(gearSide / 2.0, gearSide / 2.0);

    constexpr int teeth = 8;
    // Worked numbers: outer is 8 - 0.5 = 7.5, the body radius is 7.5 * 0.74 = 5.55 and the hole
    // radius is 7.5 * 0.34 = 2.55.
    constexpr qreal outer = gearSide / 2.0 - 0.5;
    constexpr qreal body = outer * 0.74;
    constexpr qreal hole = outer * 0.34;
    QPainterPath gear;
    gear.addEllipse(QPointF(0, 0), body, body);
    for (int tooth = 0; tooth < teeth; ++tooth) {
        QPainterPath shape;
        // Each tooth is a rounded bar 2.85 wide that runs from y = -7.5 to -4.55, which ends one
        // point inside the body's edge at -5.55. The overlap means the union leaves no seam.
        shape.addRoundedRect(QRectF(-outer * 0.19, -outer, outer * 0.38, outer - body + 1), 0.8,
                             0.8);
        // Rotates the tooth by a further 45 degrees at each step, giving eight teeth, and merges
        // each one into a single outline.
        gear = gear.united(QTransform().rotate(tooth * 360.0 / teeth).map(shape));
    }
    QPainterPath center;
    center.addEllipse(QPointF(0, 0), hole, hole);
    // Subtracting the centre circle after the union cuts the hole through the whole gear.
    painter.fillPath(gear.subtracted(center), color);
    return pixmap;
}

// Both resolutions go into one icon, so the button can pick the sharper pixmap on a high-density
// screen.
QIcon gearIcon(const QColor& color) {
    QIcon icon;
    icon.addPixmap(gearPixmap(color, 1));
    icon.addPixmap(gearPixmap(color, 2));
    return icon;
}

} // namespace

FooterRow::FooterRow(QWidget* parent)
    : QWidget(parent), bridgeState_(new QLabel(this)), gear_(new QToolButton(this)),
      menu_(new SettingsMenu(gear_)) {
    bridgeState_->setObjectName("bridgeState");
    gear_->setObjectName("gearButton");
    menu_->setObjectName("settingsMenu");
    Typography::style(*bridgeState_, Typography::geistMono(12, QFont::Medium), DS::muted());

    // A borderless button that opens the menu on press, without the menu arrow.
    gear_->setIcon(gearIcon(DS::muted()));
    gear_->setIconSize(QSize(gearSide, gearSide));
    gear_->setAutoRaise(true);
    gear_->setPopupMode(QToolButton::InstantPopup);
    gear_->setMenu(menu_);
    gear_->setFixedWidth(gearWidth);
    gear_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"
                                        "QToolButton::menu-indicator { image: none; width: 0; }"));
    gear_->setCursor(Qt::PointingHandCursor);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(bridgeState_, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    layout->addWidget(gear_, 0, Qt::AlignVCenter);
    retranslate();
}

void FooterRow::setState(const MenuState& state) {
    menu_->setState(state);
    // The menu always gets the new state, but the label is retranslated only when the live flag
    // changes.
    if (state.isLive() == live_)
        return;
    live_ = state.isLive();
    retranslate();
}

void FooterRow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void FooterRow::retranslate() {
    bridgeState_->setText(live_ ? L("Bridge running") : L("Bridge idle"));
}

} // namespace MacHostApp
