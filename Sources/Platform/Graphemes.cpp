/*
 * Counts user-perceived characters in UTF-8 text with ICU's character break iterator, stopping at
 * a limit. ICU errors are thrown as runtime_error, and the UText and iterator are closed by their
 * deleters.
 */
#include "Platform/Graphemes.hpp"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace Platform {

namespace {

struct TextCloser {
    void operator()(UText* text) const { utext_close(text); }
};
struct BreakIteratorCloser {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};

void check(UErrorCode status) {
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("ICU failed: ") + u_errorName(status));
    }
}

} // namespace

std::size_t countGraphemes(std::string_view utf8, std::size_t limit) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, TextCloser> text(
        utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status));
    check(status);
    std::unique_ptr<UBreakIterator, BreakIteratorCloser> characters(
        ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
    check(status);
    ubrk_setUText(characters.get(), text.get(), &status);
    check(status);
    std::size_t count = 0;
    // The limit test comes first, so a limit of 0 returns 0 without moving the iterator; empty
    // text gives DONE at once and also returns 0.
    while (count < limit && ubrk_next(characters.get()) != UBRK_DONE) {
        ++count;
    }
    return count;
}

} // namespace Platform
