#pragma once

#include "MacHostApp/Language/ApplicationLanguages.hpp"
#include "MacHostCore/UI/HostStatus.hpp"

#include <QString>
#include <QtGlobal>

namespace MacHostApp {

// Everything the menu shows, as one plain value: the controller's published fields, the
// language choice and the copy button's feedback. An empty text stands for an absent one.
struct MenuState {
    MacHostCore::HostStatus::Kind status = MacHostCore::HostStatus::Kind::ollamaNotRunning;
    QString lastError;
    QString connectionCode;
    qint64 connectedClients = 0;
    QString hostTransport;
    // The keychain cannot give the keys: nothing can be shared or copied until it can.
    bool keysUnavailable = false;
    // The computer's name as people know it.
    QString computerName;
    // The chosen language's code, empty while the system's language is followed; the code in
    // force; and the latter's name in its own language.
    QString language;
    QString effectiveCode = QStringLiteral("en");
    QString languageNative = QStringLiteral("English");
    bool codeCopied = false;

    // Whether sharing runs: the live badge, the live card and the stop entry show.
    bool isLive() const {
        using Kind = MacHostCore::HostStatus::Kind;
        return status == Kind::serving || status == Kind::exposed;
    }
    Qt::LayoutDirection layoutDirection() const {
        return ApplicationLanguages::layoutDirection(effectiveCode);
    }

    friend bool operator==(const MenuState&, const MenuState&) = default;
};

} // namespace MacHostApp
