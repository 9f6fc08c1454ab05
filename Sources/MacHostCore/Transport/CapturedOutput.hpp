#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace MacHostCore {

// The text a process has written, decoded as UTF-8 with U+FFFD in place of invalid bytes.
// A character split between two writes is decoded whole. Only the last `capacity` bytes of
// text are kept, cut at a character boundary.
class CapturedOutput {
public:
    explicit CapturedOutput(std::size_t capacity) : capacity_(capacity) {}

    void append(std::string_view bytes);
    // Ends the text: an incomplete character left over from the last write becomes U+FFFD.
    void finish();

    const std::string& text() const noexcept { return text_; }

private:
    void trim();

    std::size_t capacity_;
    std::string text_;
    std::string incomplete_;
};

} // namespace MacHostCore
