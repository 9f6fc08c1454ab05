#pragma once

#include "MacHostApp/Language/LanguageManager.hpp"
#include "MacHostApp/View/MenuState.hpp"

#include <QWidget>

namespace Platform {
class UserDefaults;
}

namespace MacHostApp {

class HostController;
class LanguageOverride;
class MenuContent;

// The menu as the application shows it, in its window and in the tray's panel: a MenuContent
// bound to the one controller, with a language manager and copy feedback of its own. Presses
// go to the controller, the clipboard, the language manager or the application.
class MenuContentView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool codeCopied READ codeCopied NOTIFY codeCopiedChanged)

public:
    // How long the copy button says "已复制".
    static constexpr int copiedFeedbackMilliseconds = 1400;

    MenuContentView(HostController& controller, LanguageOverride& languages,
                    Platform::UserDefaults& defaults, QWidget* parent = nullptr);

    bool codeCopied() const { return codeCopied_; }
    LanguageManager& languageManager() { return languages_; }
    MenuContent& content() { return *content_; }

Q_SIGNALS:
    void codeCopiedChanged();

private:
    void refresh();
    void copyCode(const QString& code);
    void setCodeCopied(bool copied);
    static void copyToClipboard(const QString& text);

    HostController& controller_;
    LanguageManager languages_;
    MenuContent* content_;
    const QString computerName_;
    bool codeCopied_ = false;
};

} // namespace MacHostApp
