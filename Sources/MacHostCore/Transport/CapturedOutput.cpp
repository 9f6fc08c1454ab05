/*
 * Keeps output as text within capacity_ bytes: append() decodes only whole UTF-8 sequences and
 * holds a split tail until later bytes finish it, and finish() decodes what is left.
 */
#include "MacHostCore/Transport/CapturedOutput.hpp"

#include "Platform/Utf8.hpp"

namespace MacHostCore {

namespace {

bool isContinuation(unsigned char byte) noexcept {
    return (byte & 0xC0) == 0x80;
}

} // namespace

void CapturedOutput::append(std::string_view bytes) {
    std::string input = std::move(incomplete_);
    input.append(bytes);
    const std::size_t complete = input.size() - Platform::incompleteUtf8Tail(input);
    text_ += Platform::decodeUtf8Lossy(std::string_view(input).substr(0, complete));
    incomplete_ = input.substr(complete);
    trim();
}

void CapturedOutput::finish() {
    if (!incomplete_.empty()) {
        text_ += Platform::decodeUtf8Lossy(incomplete_);
        incomplete_.clear();
        trim();
    }
}

void CapturedOutput::trim() {
    if (text_.size() <= capacity_) {
        return;
    }
    // Moving past continuation bytes keeps the first character whole, so the text can end up
    // shorter than capacity_.
    std::size_t cut = text_.size() - capacity_;
    while (cut < text_.size() && isContinuation(static_cast<unsigned char>(text_[cut]))) {
        ++cut;
    }
    text_.erase(0, cut);
}

} // namespace MacHostCore
