#pragma once

#include <QColor>
#include <QFont>

class QWidget;

namespace MacHostApp::Typography {

// The menu's typefaces, asked for by family, size and weight. A point of the design is a
// device-independent pixel, so sizes are pixel sizes.
QFont geist(int pixelSize, QFont::Weight weight);
QFont geistMono(int pixelSize, QFont::Weight weight);
QFont inter(int pixelSize, QFont::Weight weight);

// Gives a text widget its font and colour.
void style(QWidget& widget, const QFont& font, const QColor& color);

// The desktop's standard red, for error lines, and plain white.
QColor standardRed();

} // namespace MacHostApp::Typography
