/*
 * Lays out the header as the logo, a column with the title above the computer name, and the live
 * badge at the trailing edge. The computer name is an eliding label that falls back to "Mac" when
 * the name is empty. The badge starts hidden and follows setLive. The title is set in retranslate,
 * both at construction and on each language change.
 */
#include "MacHostApp/View/HeaderRow.hpp"

#include "MacHostApp/Appearance/AppImages.hpp"
#include "MacHostApp/Appearance/DS.hpp"
#include "MacHostApp/Language/Localized.hpp"
#include "MacHostApp/View/ElidedLabel.hpp"
#include "MacHostApp/View/LiveBadge.hpp"
#include "MacHostApp/View/LogoView.hpp"
#include "MacHostApp/View/Typography.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace MacHostApp {

HeaderRow::HeaderRow(QWidget* parent)
    : QWidget(parent), title_(new QLabel(this)), computerName_(new ElidedLabel(this)),
      badge_(new LiveBadge(this)) {
    title_->setObjectName("title");
    computerName_->setObjectName("computerName");
    badge_->setObjectName("liveBadge");
    Typography::style(*title_, Typography::geist(17, QFont::Bold), DS::ink());
    Typography::style(*computerName_, Typography::geistMono(12, QFont::Medium), DS::muted());
    // Starts with the same fallback that setComputerName uses for an empty name, so a first set
    // with an empty name emits nothing.
    computerName_->setText(QStringLiteral("Mac"));

    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(1);
    titleBlock->addWidget(title_, 0, Qt::AlignLeft);
    titleBlock->addWidget(computerName_);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(new LogoView(AppImages().zemblyLogo(), this), 0, Qt::AlignVCenter);
    // Stretch factor 1 gives the title block all the spare width, so a long computer name is cut
    // with "…" instead of pushing the badge out of the row.
    layout->addLayout(titleBlock, 1);
    layout->addWidget(badge_, 0, Qt::AlignVCenter);
    badge_->setVisible(false);
    retranslate();
}

QString HeaderRow::computerName() const {
    return computerName_->text();
}

void HeaderRow::setComputerName(const QString& name) {
    // The comparison is made on the shown text, so setting "" and then "Mac" emits no second
    // signal.
    const QString shown = name.isEmpty() ? QStringLiteral("Mac") : name;
    if (shown == computerName_->text())
        return;
    computerName_->setText(shown);
    Q_EMIT computerNameChanged();
}

void HeaderRow::setLive(bool live) {
    if (live == live_)
        return;
    live_ = live;
    badge_->setVisible(live);
    Q_EMIT liveChanged();
}

void HeaderRow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void HeaderRow::retranslate() {
    title_->setText(L("Zembly"));
}

} // namespace MacHostApp
