#include "MacHostApp/View/Typography.hpp"

#include "MacHostApp/Appearance/AppFonts.hpp"

#include <QPalette>
#include <QWidget>

namespace MacHostApp::Typography {
namespace {

QFont font(const QStringList& families, int pixelSize, QFont::Weight weight,
           QFont::StyleHint hint) {
    QFont result{families.front()};
    result.setFamilies(families);
    // Without the family, fall back to a face of the same kind.
    result.setStyleHint(hint);
    result.setPixelSize(pixelSize);
    result.setWeight(weight);
    return result;
}

} // namespace

QFont geist(int pixelSize, QFont::Weight weight) {
    return font({QStringLiteral("Geist")}, pixelSize, weight, QFont::SansSerif);
}

QFont geistMono(int pixelSize, QFont::Weight weight) {
    // Geist Mono has no Arabic, and the monospace faces it would fall back to draw Arabic
    // letters apart, unjoined: a face that joins them comes first for the letters it lacks.
    return font({QStringLiteral("Geist Mono"), QString::fromLatin1(AppFonts::arabicFamily)},
                pixelSize, weight, QFont::Monospace);
}

QFont inter(int pixelSize, QFont::Weight weight) {
    return font({QStringLiteral("Inter")}, pixelSize, weight, QFont::SansSerif);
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
