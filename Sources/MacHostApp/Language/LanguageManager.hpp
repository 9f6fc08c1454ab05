#pragma once

#include "MacHostApp/Language/ApplicationLanguages.hpp"

#include <QObject>
#include <QString>

namespace Platform {
class UserDefaults;
}

namespace MacHostApp {

class LanguageOverride;

// The language choice as a view shows and changes it. Every manager of the process follows the
// one LanguageOverride, so a choice made in one view shows in every other at once.
class LanguageManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)
    Q_PROPERTY(QString effectiveCode READ effectiveCode NOTIFY languageChanged)
    Q_PROPERTY(QString currentNative READ currentNative NOTIFY languageChanged)

public:
    static constexpr const char* storageKey = "appLanguage";

    // Reads the stored choice and applies it.
    LanguageManager(LanguageOverride& override, Platform::UserDefaults& defaults,
                    QObject* parent = nullptr);

    static const auto& options() { return ApplicationLanguages::options(); }

    // The chosen code; empty while the system's language is followed.
    QString language() const;
    // The code in force.
    QString effectiveCode() const;
    // The name of the code in force, in its own language.
    QString currentNative() const;

    // Chooses `code`, stores it and applies it at once; choosing the current code does nothing.
    void set(const QString& code);

Q_SIGNALS:
    void languageChanged();

private:
    LanguageOverride& override_;
    Platform::UserDefaults& defaults_;
};

} // namespace MacHostApp
