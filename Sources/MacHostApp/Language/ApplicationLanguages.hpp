#pragma once

#include <QString>
#include <QStringList>
#include <Qt>

#include <array>

namespace MacHostApp {

// The languages the application speaks, and how a system preference maps onto them.
struct LanguageOption {
    const char* code;   // "" stands for following the system
    const char* native; // the language's name in itself; "" for the system row
};

class ApplicationLanguages {
public:
    ApplicationLanguages() = delete;

    // The rows of the language menu, in its order.
    static const std::array<LanguageOption, 10>& options();

    // Whether `code` is a row of options() (the empty code included).
    static bool isOption(const QString& code);

    // The first of the system's UI languages ("zh-TW", "pt_BR", "zh-Hans-CN", ...) that the
    // application speaks, as an option's code; "en" when none is.
    static QString preferred(const QStringList& uiLanguages);

    // The native name of an option's code, or the code itself when it names no language row.
    static QString nativeName(const QString& code);

    // Arabic ("ar", "ar-EG", ...) is laid out right to left, every other language left to right.
    static Qt::LayoutDirection layoutDirection(const QString& code);
};

} // namespace MacHostApp
