#include "MacHostCore/Transport/CapturedOutput.hpp"

#include <optional>

namespace MacHostCore {

namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

bool isContinuation(unsigned char byte) noexcept {
    return (byte & 0xC0) == 0x80;
}

// The number of continuation bytes a lead byte announces and the range its first one must
// fall in (which rules out overlong forms, surrogates and values above U+10FFFF).
struct Lead {
    int continuations;
    unsigned char firstLow;
    unsigned char firstHigh;
};

std::optional<Lead> leadOf(unsigned char byte) noexcept {
    if (byte >= 0xC2 && byte <= 0xDF) {
        return Lead{1, 0x80, 0xBF};
    }
    if (byte == 0xE0) {
        return Lead{2, 0xA0, 0xBF};
    }
    if (byte == 0xED) {
        return Lead{2, 0x80, 0x9F};
    }
    if (byte >= 0xE1 && byte <= 0xEF) {
        return Lead{2, 0x80, 0xBF};
    }
    if (byte == 0xF0) {
        return Lead{3, 0x90, 0xBF};
    }
    if (byte >= 0xF1 && byte <= 0xF3) {
        return Lead{3, 0x80, 0xBF};
    }
    if (byte == 0xF4) {
        return Lead{3, 0x80, 0x8F};
    }
    return std::nullopt;
}

} // namespace

void CapturedOutput::append(std::string_view bytes) {
    std::string input = std::move(incomplete_);
    input.append(bytes);
    incomplete_.clear();

    std::size_t index = 0;
    while (index < input.size()) {
        const auto byte = static_cast<unsigned char>(input[index]);
        if (byte < 0x80) {
            text_ += input[index++];
            continue;
        }
        const auto lead = leadOf(byte);
        if (!lead) {
            text_ += replacementCharacter;
            ++index;
            continue;
        }
        // Take the longest valid prefix of the sequence; an invalid one is replaced as a whole.
        std::size_t end = index + 1;
        bool valid = true;
        for (int position = 0; position < lead->continuations; ++position, ++end) {
            if (end == input.size()) {
                incomplete_ = input.substr(index);
                trim();
                return;
            }
            const auto next = static_cast<unsigned char>(input[end]);
            const unsigned char low = position == 0 ? lead->firstLow : 0x80;
            const unsigned char high = position == 0 ? lead->firstHigh : 0xBF;
            if (next < low || next > high) {
                valid = false;
                break;
            }
        }
        if (valid) {
            text_.append(input, index, end - index);
        } else {
            text_ += replacementCharacter;
        }
        index = end;
    }
    trim();
}

void CapturedOutput::finish() {
    if (!incomplete_.empty()) {
        incomplete_.clear();
        text_ += replacementCharacter;
        trim();
    }
}

void CapturedOutput::trim() {
    if (text_.size() <= capacity_) {
        return;
    }
    std::size_t cut = text_.size() - capacity_;
    while (cut < text_.size() && isContinuation(static_cast<unsigned char>(text_[cut]))) {
        ++cut;
    }
    text_.erase(0, cut);
}

} // namespace MacHostCore
