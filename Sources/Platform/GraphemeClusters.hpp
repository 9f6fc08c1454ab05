#pragma once

#include <cstddef>
#include <string_view>

namespace Platform {

// The first `count` characters of UTF-8 text as a reader sees them (extended grapheme clusters,
// so an emoji sequence or a letter with combining marks is one character); shorter text whole.
std::string_view leadingGraphemeClusters(std::string_view utf8, std::size_t count);

} // namespace Platform
