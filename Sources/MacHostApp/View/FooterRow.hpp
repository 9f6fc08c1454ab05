#pragma once

#include "MacHostApp/View/MenuState.hpp"

#include <QWidget>

class QLabel;
class QToolButton;

namespace MacHostApp {

class SettingsMenu;

// The bottom row: whether the bridge runs, and the gear that opens the settings menu.
class FooterRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int gearWidth = 26;

    explicit FooterRow(QWidget* parent = nullptr);

    void setState(const MenuState& state);

    SettingsMenu& menu() { return *menu_; }
    QToolButton& gearButton() { return *gear_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QLabel* bridgeState_;
    QToolButton* gear_;
    SettingsMenu* menu_;
    bool live_ = false;
};

} // namespace MacHostApp
