#include "Shared/RemoteMessages/FailureText.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace Shared {

namespace {

constexpr std::array<std::pair<char, std::string_view>, 7> namedEscapes{{
    {'\\', R"(\\)"},
    {'"', R"(\")"},
    {'\'', R"(\')"},
    {'\0', R"(\0)"},
    {'\t', R"(\t)"},
    {'\n', R"(\n)"},
    {'\r', R"(\r)"},
}};

} // namespace

std::string quotedText(std::string_view text) {
    std::string quoted = "\"";
    quoted.reserve(text.size() + 2);
    for (const char character : text) {
        // The named table is checked first, so \0, \t, \n and \r never reach the hex branch.
        const auto named =
            std::find_if(namedEscapes.begin(), namedEscapes.end(),
                         [&](const auto& escape) { return escape.first == character; });
        const auto byte = static_cast<unsigned char>(character);
        if (named != namedEscapes.end()) {
            quoted += named->second;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u{%X}", byte);
            quoted += escape;
        } else {
            quoted += character; // UTF-8 beyond ASCII stands for itself
        }
    }
    quoted += '"';
    return quoted;
}

} // namespace Shared
