#pragma once

#include <QWidget>

namespace Platform {
class UserDefaults;
}

namespace MacHostApp {

class HostController;
class LanguageOverride;
class MenuContentView;
class TrayHostNotice;

// The application's window: the menu view centred in a window of at least 340 x 480 that is
// exactly as large as its content, growing and shrinking with it; titled with the
// application's name in the language in force. Closing it leaves the program running: the
// window hides while a tray host shows the icon, and minimises where there is none, which a
// line in the window then says.
class MainWindow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool trayHostAvailable READ trayHostAvailable WRITE setTrayHostAvailable)

public:
    static constexpr QSize minimumContentSize{340, 480};

    MainWindow(HostController& controller, LanguageOverride& languages,
               Platform::UserDefaults& defaults, QWidget* parent = nullptr);

    MenuContentView& view() { return *view_; }
    TrayHostNotice& trayHostNotice() { return *notice_; }

    bool trayHostAvailable() const { return trayHostAvailable_; }
    // A tray host that goes away after the window was closed to it leaves the window minimised,
    // within reach.
    void setTrayHostAvailable(bool available);

public Q_SLOTS:
    // Shows the window, hidden or minimised as it may be, above the others and with the focus.
    void bringToFront();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    MenuContentView* view_;
    TrayHostNotice* notice_;
    bool trayHostAvailable_ = true;
    // Closed by the user while the tray held the program: only the icon leads back to it.
    bool closedToTray_ = false;
};

} // namespace MacHostApp
