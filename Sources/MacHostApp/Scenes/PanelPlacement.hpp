#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace MacHostApp::PanelPlacement {

// Where a panel of `panel` size opens for a tray icon at `icon` on a screen of `screen`: off
// the screen edge nearest to the icon (under an icon on a top bar, beside one on a side bar),
// centred on the icon along that edge and moved to stay whole on the screen.
QPoint position(const QRect& icon, const QSize& panel, const QRect& screen);

} // namespace MacHostApp::PanelPlacement
