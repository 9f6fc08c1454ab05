/*
 * Cuts UTF-8 text after a given number of user-perceived characters, using ICU's character break
 * iterator over a UText that reads the bytes in place. Both ICU objects are closed by their
 * unique_ptr deleters, and any ICU failure becomes a runtime_error naming the failed call.
 */
#include "Platform/GraphemeClusters.hpp"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

namespace Platform {

namespace {

struct TextCloser {
    void operator()(UText* text) const { utext_close(text); }
};

struct BreakIteratorCloser {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};

void check(UErrorCode status, const char* operation) {
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string(operation) + " failed: " + u_errorName(status));
    }
}

} // namespace

std::string_view leadingGraphemeClusters(std::string_view utf8, std::size_t count) {
    // Nothing to iterate here; substr(0, 0) keeps the returned view pointing at the input.
    if (count == 0 || utf8.empty()) {
        return utf8.substr(0, 0);
    }
    UErrorCode status = U_ZERO_ERROR;
    // Over UTF-8 text, break positions are byte offsets.
    const std::unique_ptr<UText, TextCloser> text(
        utext_openUTF8(nullptr, utf8.data(), static_cast<std::int64_t>(utf8.size()), &status));
    check(status, "utext_openUTF8");
    const std::unique_ptr<UBreakIterator, BreakIteratorCloser> characters(
        ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
    check(status, "ubrk_open");
    ubrk_setUText(characters.get(), text.get(), &status);
    check(status, "ubrk_setUText");

    std::int32_t end = ubrk_first(characters.get());
    // Each ubrk_next moves one cluster on: for e followed by a combining acute (3 bytes) and a
    // count of 1, end becomes 3.
    for (std::size_t taken = 0; taken < count; ++taken) {
        const std::int32_t next = ubrk_next(characters.get());
        if (next == UBRK_DONE) {
            return utf8;
        }
        end = next;
    }
    return utf8.substr(0, static_cast<std::size_t>(end));
}

} // namespace Platform
