/*
 * Maps a list of UI languages to one of the ten options. preferred returns the first entry whose
 * primary subtag matches an option, with Chinese sent to zh-Hans or zh-Hant by script or region,
 * and falls back to en. The same table supplies native names and answers isOption.
 */
#include "MacHostApp/Language/ApplicationLanguages.hpp"

#include <algorithm>
#include <optional>

namespace MacHostApp {
namespace {

// Chinese preferences name a script, a region or neither; each maps to one written form.
std::optional<QString> chineseScript(const QStringList& subtags) {
    // mid(1) skips the language subtag, and the first recognised tag decides: zh_Hant_HK gives
    // zh-Hant, while plain zh or zh-Latn gives zh-Hans.
    for (const QString& subtag : subtags.mid(1)) {
        const QString tag = subtag.toLower();
        if (tag == u"hans" || tag == u"cn" || tag == u"sg") return QStringLiteral("zh-Hans");
        if (tag == u"hant" || tag == u"tw" || tag == u"hk" || tag == u"mo")
            return QStringLiteral("zh-Hant");
    }
    return QStringLiteral("zh-Hans");
}

std::optional<QString> match(const QString& uiLanguage) {
    QString normalized = uiLanguage;
    normalized.replace(u'_', u'-');
    const QStringList subtags = normalized.split(u'-', Qt::SkipEmptyParts);
    if (subtags.isEmpty()) return std::nullopt;
    const QString language = subtags.front().toLower();
    if (language == u"zh") return chineseScript(subtags);
    for (const LanguageOption& option : ApplicationLanguages::options()) {
        // Only the primary subtag is compared, so pt-BR gives pt. The zh rows never match here,
        // and the empty row cannot match because SkipEmptyParts leaves no empty subtag.
        if (language == QLatin1String(option.code)) return language;
    }
    return std::nullopt;
}

} // namespace

const std::array<LanguageOption, 10>& ApplicationLanguages::options() {
    // The first row has an empty code and an empty native name. nativeName skips it through the
    // native[0] check and returns the code itself.
    static const std::array<LanguageOption, 10> rows{{
        {"", ""},
        {"en", "English"},
        {"zh-Hans", "简体中文"},
        {"zh-Hant", "繁體中文"},
        {"es", "Español"},
        {"pt", "Português"},
        {"fr", "Français"},
        {"ar", "العربية"},
        {"hi", "हिन्दी"},
        {"id", "Bahasa Indonesia"},
    }};
    return rows;
}

bool ApplicationLanguages::isOption(const QString& code) {
    return std::ranges::any_of(options(), [&](const LanguageOption& option) {
        return code == QString::fromUtf8(option.code);
    });
}

QString ApplicationLanguages::preferred(const QStringList& uiLanguages) {
    for (const QString& uiLanguage : uiLanguages) {
        if (auto code = match(uiLanguage)) return *code;
    }
    return QStringLiteral("en");
}

QString ApplicationLanguages::nativeName(const QString& code) {
    for (const LanguageOption& option : options()) {
        if (code == QString::fromUtf8(option.code) && option.native[0] != '\0')
            return QString::fromUtf8(option.native);
    }
    return code;
}

Qt::LayoutDirection ApplicationLanguages::layoutDirection(const QString& code) {
    // Any code that begins with "ar" is laid out right to left; every other code is left to right.
    return code.startsWith(QStringLiteral("ar")) ? Qt::RightToLeft : Qt::LeftToRight;
}

} // namespace MacHostApp
