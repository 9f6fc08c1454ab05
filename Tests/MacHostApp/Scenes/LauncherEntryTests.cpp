// The launcher entry as a desktop reads it for a user of each of the application's languages.

#include "MacHostApp/Language/ApplicationLanguages.hpp"

#include <QFile>
#include <QLocale>
#include <QString>
#include <QTextStream>
#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace {

// The [Desktop Entry] group's keys, localised ones with their "[locale]" suffix.
std::map<QString, QString> readEntry(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << path.toStdString();
    QTextStream lines(&file);
    std::map<QString, QString> keys;
    bool inEntry = false;
    while (!lines.atEnd()) {
        const QString line = lines.readLine();
        if (line.startsWith('[')) {
            inEntry = line == QStringLiteral("[Desktop Entry]");
        } else if (inEntry && !line.startsWith('#') && line.contains('=')) {
            const auto equals = line.indexOf('=');
            keys[line.left(equals)] = line.mid(equals + 1);
        }
    }
    return keys;
}

// The value a desktop shows for `key` under `locale` ("pt_BR"): the locale's own, the
// language's, or the untranslated one.
QString localized(const std::map<QString, QString>& entry, const QString& key,
                  const QString& locale) {
    for (const QString& suffix : {locale, locale.section('_', 0, 0)}) {
        if (const auto found = entry.find(key + '[' + suffix + ']'); found != entry.end())
            return found->second;
    }
    const auto plain = entry.find(key);
    return plain == entry.end() ? QString() : plain->second;
}

TEST(LauncherEntryTests, EveryLanguageOfTheApplicationFindsTheEntryDescribedInItself) {
    const auto entry = readEntry(QStringLiteral(ZEMBLY_DESKTOP_ENTRY));
    for (const auto& option : MacHostApp::ApplicationLanguages::options()) {
        const QString code = QString::fromLatin1(option.code);
        if (code.isEmpty())
            continue; // the row that follows the system
        const QString locale = QLocale(code).name();
        const std::string where = option.code + std::string(" as ") + locale.toStdString();
        EXPECT_EQ(localized(entry, "Name", locale), "Zembly") << where;
        for (const char* key : {"GenericName", "Comment"}) {
            const QString shown = localized(entry, key, locale);
            EXPECT_FALSE(shown.trimmed().isEmpty()) << where << ' ' << key;
            // English is the untranslated text; every other language has its own.
            EXPECT_EQ(shown == localized(entry, key, "C"), code == "en")
                << where << ' ' << key << ": " << shown.toStdString();
        }
    }
}

} // namespace
