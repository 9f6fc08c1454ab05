#pragma once

#include <algorithm>
#include <string_view>

namespace Platform {

// Case folding of ASCII letters only, whatever the process's locale: for protocol words such as
// HTTP header names and authentication schemes.
constexpr char lowercasedAscii(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return lowercasedAscii(x) == lowercasedAscii(y); });
}

constexpr bool containsIgnoringCase(std::string_view text, std::string_view word) noexcept {
    return std::search(text.begin(), text.end(), word.begin(), word.end(), [](char x, char y) {
               return lowercasedAscii(x) == lowercasedAscii(y);
           }) != text.end();
}

} // namespace Platform
