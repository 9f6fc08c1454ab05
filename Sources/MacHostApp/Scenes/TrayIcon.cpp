/*
 * Owns the tray icon and the panel it opens. The panel is built in the constructor, before any
 * click, and is deleted with this object. A plain click on the icon shows or hides the panel.
 */
#include "MacHostApp/Scenes/TrayIcon.hpp"

#include "MacHostApp/Appearance/AppImages.hpp"
#include "MacHostApp/Scenes/TrayPanel.hpp"

#include <QCursor>
#include <QGuiApplication>

namespace MacHostApp {

TrayIcon::TrayIcon(HostController& controller, LanguageOverride& languages,
                   Platform::UserDefaults& defaults, QObject* parent)
    : QObject(parent), panel_(std::make_unique<TrayPanel>(controller, languages, defaults)) {
    icon_.setIcon(AppImages().zemblyMenuBar());
    icon_.setToolTip(QStringLiteral("Zembly"));
    connect(&icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Only Trigger toggles; the context, double-click and middle-click reasons reach
                // no code here.
                if (reason == QSystemTrayIcon::Trigger)
                    togglePanel();
            });
}

// Defined here, where TrayPanel is a complete type, so that the unique_ptr can delete it.
TrayIcon::~TrayIcon() = default;

void TrayIcon::show() {
    icon_.show();
}

void TrayIcon::togglePanel() {
    if (panel_->isVisible()) {
        panel_->hide();
        return;
    }
    // A tray that does not say where the icon is: open at the pointer, which just clicked it.
    QRect at = icon_.geometry();
    // An invalid geometry means the tray gives no position; a 1 x 1 rect at the pointer then
    // stands in for the icon when the panel is placed.
    if (!at.isValid())
        at = QRect(QCursor::pos(), QSize(1, 1));
    panel_->openAt(at);
}

} // namespace MacHostApp
