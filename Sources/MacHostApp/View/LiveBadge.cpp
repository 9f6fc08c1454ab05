/*
 * Builds the live capsule as a RoundedPanel with the capsule shape and a faint success-coloured
 * fill. It holds a 6-pixel success dot and a label. Its size is fixed by its content, and the
 * label text is set again on each language change.
 */
#include "MacHostApp/View/LiveBadge.hpp"

#include "MacHostApp/Appearance/DS.hpp"
#include "MacHostApp/Language/Localized.hpp"
#include "MacHostApp/View/Dot.hpp"
#include "MacHostApp/View/Typography.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace MacHostApp {
namespace {

// Keeps the colour's hue but sets its alpha to 0.13, so the fill is only a tint of the success
// colour.
QColor faint(QColor color) {
    color.setAlphaF(0.13f);
    return color;
}

} // namespace

LiveBadge::LiveBadge(QWidget* parent)
    : RoundedPanel(capsule, faint(DS::success()), parent), label_(new QLabel(this)) {
    Typography::style(*label_, Typography::geistMono(12, QFont::Medium), DS::success());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(9, 4, 9, 4);
    layout->setSpacing(5);
    layout->addWidget(new Dot(6, DS::success(), this), 0, Qt::AlignVCenter);
    layout->addWidget(label_, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    retranslate();
}

QString LiveBadge::text() const {
    return label_->text();
}

void LiveBadge::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    RoundedPanel::changeEvent(event);
}

void LiveBadge::retranslate() {
    label_->setText(L("live"));
}

} // namespace MacHostApp
