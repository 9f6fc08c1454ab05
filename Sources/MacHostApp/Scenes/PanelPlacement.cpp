/*
 * Computes where a tray panel opens from the icon's distance to each screen edge, then clamps the
 * result so the panel stays on the screen.
 */
#include "MacHostApp/Scenes/PanelPlacement.hpp"

#include <algorithm>

namespace MacHostApp::PanelPlacement {
namespace {

// Example: start 1800, length 300 and an area from 0 of length 1920 give min(1800, 1620) = 1620.
int clampInto(int start, int length, int areaStart, int areaLength) {
    // A panel larger than the screen keeps its start on the screen.
    return std::max(areaStart, std::min(start, areaStart + areaLength - length));
}

} // namespace

QPoint position(const QRect& icon, const QSize& panel, const QRect& screen) {
    const int toTop = icon.top() - screen.top();
    const int toBottom = screen.bottom() - icon.bottom();
    const int toLeft = icon.left() - screen.left();
    const int toRight = screen.right() - icon.right();
    // Ties go to top or bottom first: an icon 0 from both the top and the left edge opens its
    // panel below it.
    const int nearest = std::min({toTop, toBottom, toLeft, toRight});

    QPoint origin;
    if (nearest == toTop || nearest == toBottom) {
        origin.setX(icon.center().x() - panel.width() / 2);
        // QRect's bottom() and right() are inclusive, hence the +1 so the panel starts just past
        // the icon.
        origin.setY(nearest == toTop ? icon.bottom() + 1 : icon.top() - panel.height());
    } else {
        origin.setX(nearest == toLeft ? icon.right() + 1 : icon.left() - panel.width());
        origin.setY(icon.center().y() - panel.height() / 2);
    }
    return {clampInto(origin.x(), panel.width(), screen.left(), screen.width()),
            clampInto(origin.y(), panel.height(), screen.top(), screen.height())};
}

} // namespace MacHostApp::PanelPlacement
