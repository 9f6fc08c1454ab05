#pragma once

#include "MacHostApp/View/MenuState.hpp"

#include <QWidget>

namespace MacHostApp {

class ContentRegion;
class FooterRow;
class HeaderRow;

// The menu's one screen, 340 pixels wide and as tall as its content: the header, the content of
// the status and the footer with the settings menu. It shows a MenuState and turns every press
// into a request; what a request does is up to whoever listens.
class MenuContent : public QWidget {
    Q_OBJECT

public:
    static constexpr int width = 340;

    explicit MenuContent(QWidget* parent = nullptr);

    const MenuState& state() const { return state_; }
    void setState(const MenuState& state);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The start button and the stop entry; both toggle sharing.
    void startSharingRequested();
    void stopSharingRequested();
    // The code row's copy button, with the whole code.
    void copyCodePressed(const QString& code);
    // The menu's copy entry, with the code shown when the menu was built.
    void copyCodeChosen(const QString& code);
    void copyAPIKeyRequested();
    void resetAPIKeyRequested();
    void languageChosen(const QString& code);
    void quitRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void render();

    HeaderRow* header_;
    ContentRegion* content_;
    FooterRow* footer_;
    MenuState state_;
};

} // namespace MacHostApp
