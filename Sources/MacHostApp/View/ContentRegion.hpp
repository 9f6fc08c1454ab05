#pragma once

#include "MacHostApp/View/MenuState.hpp"

#include <QUrl>
#include <QWidget>

class QLabel;

namespace MacHostApp {

class LiveCard;
class PrimaryButton;
class StatusPrompt;

// The middle of the menu: the red error line when there is one, then the block of the status:
// the ready text with the start button, the live card, or a prompt about the model server or
// the keyring.
class ContentRegion : public QWidget {
    Q_OBJECT

public:
    // Where the model server can be downloaded.
    static const QUrl& downloadPage();

    explicit ContentRegion(QWidget* parent = nullptr);

    void setState(const MenuState& state);

Q_SIGNALS:
    void startSharingPressed();
    void copyCodePressed(const QString& code);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QLabel* errorLine_;
    QLabel* readyText_;
    PrimaryButton* startButton_;
    StatusPrompt* prompt_;
    LiveCard* liveCard_;
};

} // namespace MacHostApp
