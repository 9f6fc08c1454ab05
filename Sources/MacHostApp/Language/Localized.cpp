/*
 * Looks up translations and fills printf-style placeholders into them. localized() takes the first
 * integer argument as the plural count, asks QCoreApplication::translate in the shared context,
 * and falls back to a count-free lookup when the source comes back unchanged. format() then walks
 * the text once, using placeholderAt() to parse each placeholder.
 */
#include "MacHostApp/Language/Localized.hpp"

#include <QCoreApplication>

#include <optional>

namespace MacHostApp::Localization {
namespace {

QString text(const LocalizedArgument& argument) {
    if (const auto* value = std::get_if<QString>(&argument)) return *value;
    return QString::number(std::get<std::int64_t>(argument));
}

// A placeholder at `at` (just after its "%"): its length and the argument it names.
struct Placeholder {
    qsizetype length;
    std::optional<qsizetype> position; // 0-based; none for the next one in order
};

std::optional<Placeholder> placeholderAt(const QString& format, qsizetype at) {
    qsizetype cursor = at;
    std::optional<qsizetype> position;
    qsizetype digits = 0;
    qsizetype number = 0;
    // At most three digits are read, so "%1234$@" is no placeholder: the loop stops before "4",
    // which is not "$".
    while (cursor < format.size() && format[cursor].isDigit() && digits < 3) {
        number = number * 10 + format[cursor].digitValue();
        ++cursor;
        ++digits;
    }
    if (digits > 0) {
        // Positions are 1-based in the text: "%2$lld" gives position 1, and "%0$@" is rejected.
        if (cursor >= format.size() || format[cursor] != u'$' || number == 0) return std::nullopt;
        position = number - 1;
        ++cursor;
    }
    const QStringView rest = QStringView(format).mid(cursor);
    // The length counts from `at`: for "%2$@", `at` is on "2", the cursor ends on "@", the length
    // is 3, and format()'s own ++index then steps past the "@".
    if (rest.startsWith(u"@")) return Placeholder{cursor + 1 - at, position};
    if (rest.startsWith(u"lld")) return Placeholder{cursor + 3 - at, position};
    return std::nullopt;
}

} // namespace

QString format(const QString& format, std::span<const LocalizedArgument> arguments) {
    QString result;
    result.reserve(format.size());
    std::size_t next = 0;
    for (qsizetype index = 0; index < format.size(); ++index) {
        if (format[index] != u'%' || index + 1 >= format.size()) {
            result += format[index];
            continue;
        }
        if (format[index + 1] == u'%') {
            result += u'%';
            ++index;
            continue;
        }
        const auto placeholder = placeholderAt(format, index + 1);
        const std::size_t argument = placeholder && placeholder->position
                                         ? static_cast<std::size_t>(*placeholder->position)
                                         : next;
        // A placeholder that does not parse, or that has no argument, copies only the "%" and goes
        // on with the next character, so the rest stays as written.
        if (!placeholder || argument >= arguments.size()) {
            result += format[index];
            continue;
        }
        result += text(arguments[argument]);
        // Positional placeholders leave the running index alone: "%2$@ %@" fills argument 1, then
        // argument 0.
        if (!placeholder->position) ++next;
        index += placeholder->length;
    }
    return result;
}

QString localized(const char* source, std::span<const LocalizedArgument> arguments) {
    int count = -1;
    for (const LocalizedArgument& argument : arguments) {
        if (const auto* value = std::get_if<std::int64_t>(&argument)) {
            // The count is capped so that it fits translate's int.
            count = static_cast<int>(std::min<std::int64_t>(*value, INT32_MAX));
            break;
        }
    }
    QString translation = QCoreApplication::translate(context, source, nullptr, count);
    // A text without plural forms has one translation, which a lookup by count does not find
    // for the counts of a language's other forms.
    if (count != -1 && translation == QString::fromUtf8(source))
        translation = QCoreApplication::translate(context, source);
    return format(translation, arguments);
}

} // namespace MacHostApp::Localization
