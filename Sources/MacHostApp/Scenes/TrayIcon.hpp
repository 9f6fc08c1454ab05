#pragma once

#include <QObject>
#include <QSystemTrayIcon>

namespace Platform {
class UserDefaults;
}

namespace MacHostApp {

class HostController;
class LanguageOverride;
class TrayPanel;

// The application's icon in the desktop's tray; a click opens the menu in a panel at the icon,
// a second click closes it.
class TrayIcon : public QObject {
    Q_OBJECT

public:
    TrayIcon(HostController& controller, LanguageOverride& languages,
             Platform::UserDefaults& defaults, QObject* parent = nullptr);
    ~TrayIcon() override;

    void show();

    QSystemTrayIcon& icon() { return icon_; }
    TrayPanel& panel() { return *panel_; }

    // Opens the panel when it is closed and closes it when it is open.
    void togglePanel();

private:
    QSystemTrayIcon icon_;
    std::unique_ptr<TrayPanel> panel_;
};

} // namespace MacHostApp
