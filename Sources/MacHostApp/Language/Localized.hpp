#pragma once

#include <QString>

#include <cstdint>
#include <span>
#include <string>
#include <variant>

namespace MacHostApp {

// One value filled into a localised text: a text for "%@", an integer for "%lld".
using LocalizedArgument = std::variant<QString, std::int64_t>;

namespace Localization {

// The context of every text of the application in its translations.
inline constexpr const char* context = "MacHostApp";

// Fills `arguments` into `format` in order: "%@" takes a text, "%lld" an integer, "%1$@" and
// "%2$lld" name their argument; "%%" is a percent sign. A placeholder without its argument
// stays as it is.
QString format(const QString& format, std::span<const LocalizedArgument> arguments);

// The translation of `source` in the language in force (the source when there is none), with
// `arguments` filled in. The first integer argument picks the plural form of a text that has
// plural forms.
QString localized(const char* source, std::span<const LocalizedArgument> arguments);

} // namespace Localization

// The text of `source`, a Chinese source text, in the language in force.
inline QString L(const char* source) { return Localization::localized(source, {}); }

template <typename... Arguments>
QString L(const char* source, const Arguments&... arguments) {
    const LocalizedArgument values[] = {LocalizedArgument(arguments)...};
    return Localization::localized(source, values);
}

} // namespace MacHostApp
