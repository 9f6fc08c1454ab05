#pragma once

#include <cstddef>
#include <string_view>

namespace Platform {

// The number of user-perceived characters (extended grapheme clusters) in UTF-8 text, counting
// no further than `limit`. Invalid bytes count as one character each.
std::size_t countGraphemes(std::string_view utf8, std::size_t limit);

} // namespace Platform
