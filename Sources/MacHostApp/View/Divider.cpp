/*
 * Paints a one-pixel-tall strip that stretches across the width of its row, filled with the subtle
 * border colour.
 */
#include "MacHostApp/View/Divider.hpp"

#include "MacHostApp/Appearance/DS.hpp"

#include <QPainter>

namespace MacHostApp {

Divider::Divider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), DS::borderSubtle());
}

} // namespace MacHostApp
