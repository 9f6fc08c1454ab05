#include "MacHostApp/Scenes/TrayPanel.hpp"

#include "MacHostApp/Scenes/PanelPlacement.hpp"
#include "MacHostApp/View/MenuContentView.hpp"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace MacHostApp {

TrayPanel::TrayPanel(HostController& controller, LanguageOverride& languages,
                     Platform::UserDefaults& defaults, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      view_(new MenuContentView(controller, languages, defaults, this)) {
    view_->setObjectName("panelView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The panel is exactly as large as the view and follows its height.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(view_);
}

void TrayPanel::openAt(const QRect& icon) {
    adjustSize();
    const QScreen* screen = QGuiApplication::screenAt(icon.center());
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    move(PanelPlacement::position(icon, size(), screen->geometry()));
    show();
    raise();
    activateWindow();
}

bool TrayPanel::ownsActivePopup() const {
    // isAncestorOf() stops at window borders, and a menu is a window of its own.
    for (const QWidget* owner = QApplication::activePopupWidget(); owner != nullptr;
         owner = owner->parentWidget()) {
        if (owner == this) return true;
    }
    return false;
}

bool TrayPanel::event(QEvent* event) {
    // Another window took the focus: close, as a menu does. The panel's own settings menu is a
    // window too; while it is open the panel stays.
    if (event->type() == QEvent::WindowDeactivate && !ownsActivePopup()) hide();
    return QWidget::event(event);
}

} // namespace MacHostApp
