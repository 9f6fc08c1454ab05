#include "MacHostApp/Scenes/TrayPanel.hpp"

#include "MacHostApp/Scenes/PanelPlacement.hpp"
#include "MacHostApp/View/MenuContentView.hpp"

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

bool TrayPanel::event(QEvent* event) {
    // Another window took the focus: close, as a menu does.
    if (event->type() == QEvent::WindowDeactivate)
        hide();
    return QWidget::event(event);
}

} // namespace MacHostApp
