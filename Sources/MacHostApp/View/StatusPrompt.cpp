/*
 * Shows a wrapped, centred title with an optional rich-text link under it, both looked up from
 * source-text keys through L. setPrompt stores the keys and link, shows or hides the link label
 * and calls retranslate, which rebuilds both texts; each LanguageChange event calls retranslate
 * again, so the texts follow the language in force.
 */
#include "MacHostApp/View/StatusPrompt.hpp"

#include "MacHostApp/Appearance/DS.hpp"
#include "MacHostApp/Language/Localized.hpp"
#include "MacHostApp/View/Typography.hpp"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace MacHostApp {

StatusPrompt::StatusPrompt(QWidget* parent)
    : QWidget(parent), title_(new QLabel(this)), linkLabel_(new QLabel(this)) {
    title_->setObjectName("promptTitle");
    linkLabel_->setObjectName("promptLink");
    Typography::style(*title_, Typography::inter(14, QFont::Normal), DS::ink2());
    title_->setAlignment(Qt::AlignHCenter);
    title_->setWordWrap(true);
    Typography::style(*linkLabel_, Typography::geist(14, QFont::DemiBold), DS::accent());
    linkLabel_->setTextFormat(Qt::RichText);
    // A click hands the address to QDesktopServices, which opens the user's browser.
    linkLabel_->setOpenExternalLinks(true);
    // The link can be followed by keyboard as well as by mouse.
    linkLabel_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    linkLabel_->setCursor(Qt::PointingHandCursor);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(title_);
    layout->addWidget(linkLabel_, 0, Qt::AlignHCenter);
    // The link stays hidden until setPrompt gets a link.
    linkLabel_->setVisible(false);
}

void StatusPrompt::setPrompt(const char* titleKey, std::optional<Link> link) {
    // Only the pointer is kept and read again on every language change, so the key's text must
    // outlive the prompt.
    titleKey_ = titleKey;
    link_ = std::move(link);
    linkLabel_->setVisible(link_.has_value());
    retranslate();
}

QString StatusPrompt::title() const {
    return title_->text();
}

void StatusPrompt::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void StatusPrompt::retranslate() {
    title_->setText(L(titleKey_));
    if (!link_) {
        // Without a link the label is cleared, so no earlier link text lingers.
        linkLabel_->clear();
        return;
    }
    // Rich text draws links in its own colour; this one keeps the accent and no underline.
    linkLabel_->setText(
        QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
            .arg(link_->url.toString(QUrl::FullyEncoded).toHtmlEscaped(), DS::accent().name(),
                 L(link_->titleKey).toHtmlEscaped()));
}

} // namespace MacHostApp
