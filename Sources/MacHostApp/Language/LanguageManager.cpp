/*
 * Connects a view's language properties to the process's one LanguageOverride and to the stored
 * user default. The constructor forwards the override's changed signal as languageChanged and
 * applies the stored choice. set() stores the code first, then calls choose(), so every manager
 * over the same override is told.
 */
#include "MacHostApp/Language/LanguageManager.hpp"

#include "MacHostApp/Language/LanguageOverride.hpp"
#include "Platform/UserDefaults.hpp"

#include <QDebug>

#include <exception>

namespace MacHostApp {

LanguageManager::LanguageManager(LanguageOverride& override, Platform::UserDefaults& defaults,
                                 QObject* parent)
    : QObject(parent), override_(override), defaults_(defaults) {
    connect(&override_, &LanguageOverride::changed, this, &LanguageManager::languageChanged);
    const QString stored = QString::fromStdString(defaults_.string(storageKey).value_or(""));
    // Only a differing choice is applied, so a second manager over the same override neither
    // reinstalls the translation nor emits changed again; a missing value reads as "", which
    // follows the system.
    if (stored != override_.chosenCode()) override_.choose(stored);
}

QString LanguageManager::language() const { return override_.chosenCode(); }

QString LanguageManager::effectiveCode() const { return override_.effectiveCode(); }

QString LanguageManager::currentNative() const {
    return ApplicationLanguages::nativeName(effectiveCode());
}

void LanguageManager::set(const QString& code) {
    if (code == language() || !ApplicationLanguages::isOption(code)) return;
    try {
        defaults_.setString(storageKey, code.toStdString());
    } catch (const std::exception& error) {
        // The choice still applies to this run; it is only not remembered.
        qWarning().noquote() << "zembly: could not store the language choice:" << error.what();
    }
    override_.choose(code);
}

} // namespace MacHostApp
