#pragma once

#include <QWidget>

namespace Platform {
class UserDefaults;
}

namespace MacHostApp {

class HostController;
class LanguageOverride;
class MenuContentView;

// The menu view in a frameless panel that opens at the tray icon and closes when it loses the
// focus, as a menu does.
class TrayPanel : public QWidget {
    Q_OBJECT

public:
    TrayPanel(HostController& controller, LanguageOverride& languages,
              Platform::UserDefaults& defaults, QWidget* parent = nullptr);

    MenuContentView& view() { return *view_; }

    // Opens the panel next to `icon` (screen coordinates) and gives it the focus.
    void openAt(const QRect& icon);

protected:
    bool event(QEvent* event) override;

private:
    bool ownsActivePopup() const;

    MenuContentView* view_;
};

} // namespace MacHostApp
