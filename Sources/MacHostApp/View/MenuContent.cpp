/*
 * Stacks the header, a divider, the content region, another divider and the footer at a fixed
 * width. The presses of the content region and of the settings menu are emitted again as this
 * widget's own signals. setState ignores an equal state; otherwise render pushes the state down to
 * each row and asks for a new geometry, so the widget stays as tall as its rows.
 */
#include "MacHostApp/View/MenuContent.hpp"

#include "MacHostApp/Appearance/DS.hpp"
#include "MacHostApp/View/ContentRegion.hpp"
#include "MacHostApp/View/Divider.hpp"
#include "MacHostApp/View/FooterRow.hpp"
#include "MacHostApp/View/HeaderRow.hpp"
#include "MacHostApp/View/SettingsMenu.hpp"

#include <QPainter>
#include <QVBoxLayout>

namespace MacHostApp {

MenuContent::MenuContent(QWidget* parent)
    : QWidget(parent), header_(new HeaderRow(this)), content_(new ContentRegion(this)),
      footer_(new FooterRow(this)) {
    header_->setObjectName("header");
    content_->setObjectName("content");
    footer_->setObjectName("footer");
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedWidth(width);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header_);
    layout->addWidget(new Divider(this));
    layout->addWidget(content_);
    layout->addWidget(new Divider(this));
    layout->addWidget(footer_);

    connect(content_, &ContentRegion::startSharingPressed, this,
            &MenuContent::startSharingRequested);
    connect(content_, &ContentRegion::copyCodePressed, this, &MenuContent::copyCodePressed);
    SettingsMenu& menu = footer_->menu();
    connect(&menu, &SettingsMenu::languageChosen, this, &MenuContent::languageChosen);
    connect(&menu, &SettingsMenu::stopSharingChosen, this, &MenuContent::stopSharingRequested);
    connect(&menu, &SettingsMenu::copyCodeChosen, this, &MenuContent::copyCodeChosen);
    connect(&menu, &SettingsMenu::copyAPIKeyChosen, this, &MenuContent::copyAPIKeyRequested);
    connect(&menu, &SettingsMenu::resetAPIKeyChosen, this, &MenuContent::resetAPIKeyRequested);
    connect(&menu, &SettingsMenu::quitChosen, this, &MenuContent::quitRequested);
    // Renders the default state once, so the rows are set up before the first setState.
    render();
}

void MenuContent::setState(const MenuState& state) {
    // MenuState compares field by field, so only a real change causes a new render.
    if (state == state_)
        return;
    state_ = state;
    render();
}

void MenuContent::render() {
    // The direction is set on this widget, and through it reaches every child row.
    setLayoutDirection(state_.layoutDirection());
    header_->setComputerName(state_.computerName);
    header_->setLive(state_.isLive());
    content_->setState(state_);
    footer_->setState(state_);
    // The height follows the content: let the parent's layout ask again.
    updateGeometry();
}

QSize MenuContent::sizeHint() const {
    // heightForWidth returns -1 when the layout has no height-for-width, and in that case the
    // layout's plain size hint gives the height.
    const int height = heightForWidth(width);
    return {width, height >= 0 ? height : layout()->sizeHint().height()};
}

QSize MenuContent::minimumSizeHint() const {
    // The same as sizeHint, so a parent layout cannot squeeze the menu below the height of its
    // content.
    return sizeHint();
}

void MenuContent::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), DS::base());
}

} // namespace MacHostApp
