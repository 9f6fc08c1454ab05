#pragma once

#include <QWidget>

namespace Platform {
class UserDefaults;
}

namespace MacHostApp {

class HostController;
class LanguageOverride;
class MenuContentView;

// The application's window: the menu view centred in a window of at least 340 x 480, titled
// with the application's name in the language in force.
class MainWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize minimumContentSize{340, 480};

    MainWindow(HostController& controller, LanguageOverride& languages,
               Platform::UserDefaults& defaults, QWidget* parent = nullptr);

    MenuContentView& view() { return *view_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    MenuContentView* view_;
};

} // namespace MacHostApp
