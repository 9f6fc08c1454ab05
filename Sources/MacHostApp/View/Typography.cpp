#include "MacHostApp/View/Typography.hpp"

#include <QPalette>
#include <QWidget>

namespace MacHostApp::Typography {
namespace {

QFont font(const char* family, int pixelSize, QFont::Weight weight, QFont::StyleHint hint) {
    QFont result{QString::fromLatin1(family)};
    // Without the family, fall back to a face of the same kind.
    result.setStyleHint(hint);
    result.setPixelSize(pixelSize);
    result.setWeight(weight);
    return result;
}

} // namespace

QFont geist(int pixelSize, QFont::Weight weight) {
    return font("Geist", pixelSize, weight, QFont::SansSerif);
}

QFont geistMono(int pixelSize, QFont::Weight weight) {
    return font("Geist Mono", pixelSize, weight, QFont::Monospace);
}

QFont inter(int pixelSize, QFont::Weight weight) {
    return font("Inter", pixelSize, weight, QFont::SansSerif);
}

void style(QWidget& widget, const QFont& font, const QColor& color) {
    widget.setFont(font);
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget.setPalette(palette);
}

QColor standardRed() {
    return QColor(255, 59, 48);
}

} // namespace MacHostApp::Typography
