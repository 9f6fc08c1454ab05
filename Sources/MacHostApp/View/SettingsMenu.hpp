#pragma once

#include "MacHostApp/View/MenuState.hpp"

#include <QMenu>

namespace MacHostApp {

// The gear's menu: the language submenu with a check on the chosen row, stop sharing, copy the
// pairing code or the API key, reset the keys, the version and quit. Its entries follow the
// state: stop only while sharing runs, copy the code only while there is one, copy the API key
// only while the keychain gives it.
class SettingsMenu : public QMenu {
    Q_OBJECT

public:
    explicit SettingsMenu(QWidget* parent = nullptr);

    void setState(const MenuState& state);

    QMenu& languageMenu() { return *languages_; }

Q_SIGNALS:
    void languageChosen(const QString& code);
    void stopSharingChosen();
    // The code that was shown when the entries were built.
    void copyCodeChosen(const QString& code);
    void copyAPIKeyChosen();
    void resetAPIKeyChosen();
    void quitChosen();

protected:
    void changeEvent(QEvent* event) override;

private:
    // What the entries depend on.
    struct Entries {
        bool sharing = false;
        bool keysUnavailable = false;
        QString connectionCode;
        QString language;
        QString languageNative;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        friend bool operator==(const Entries&, const Entries&) = default;
    };

    void rebuild();

    QMenu* languages_;
    Entries entries_;
};

} // namespace MacHostApp
