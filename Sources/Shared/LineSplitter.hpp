#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Shared {

// Cuts text arriving in pieces into lines at LF, CR or CRLF; the break is not part of a line and
// empty lines are left out. A line may not grow past a bound: one that does comes out cut at the
// bound (on a UTF-8 character boundary) and marked truncated, and the rest of it is dropped.
class LineSplitter {
public:
    struct Line {
        std::string text;
        bool truncated = false;
    };

    explicit LineSplitter(std::size_t maxLineLength);

    // The lines these bytes complete, in order.
    std::vector<Line> push(std::string_view bytes);
    // The first line these bytes complete, taking them off the front of `bytes` up to its break;
    // none, with every byte taken, when they complete none.
    std::optional<Line> next(std::string_view& bytes);
    // The last line, when the text ended without a break after it.
    std::optional<Line> finish();

private:
    std::size_t maxLineLength_;
    std::string pending_;
    bool dropping_ = false; // the rest of a truncated line
};

} // namespace Shared
