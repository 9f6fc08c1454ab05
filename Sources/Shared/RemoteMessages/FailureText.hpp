#pragma once

#include <string>
#include <string_view>

namespace Shared {

// A failure chunk names one of this system's own errors by its case and payload values, as in
// httpStatus(429, body: "busy") or invalidResponse. This renders a text payload of that form:
// in double quotes, with backslash escapes for quotes, backslashes and control characters, so
// that a reader can tell where the text ends whatever it holds.
std::string quotedText(std::string_view text);

} // namespace Shared
