#pragma once

#include <string_view>

namespace Platform {

// The usual reason phrase of an HTTP status code ("Not Found" for 404); empty for a code not
// listed here.
std::string_view reasonPhrase(int status) noexcept;

} // namespace Platform
