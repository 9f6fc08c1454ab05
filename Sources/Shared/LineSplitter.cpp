/*
 * Splits text that arrives in pieces into lines, keeping an unfinished line in pending_ between
 * calls. A piece is taken up to its next CR or LF; bytes past the length bound are never stored,
 * and dropping_ skips the rest of a truncated line until its break. push drains next, and finish
 * flushes what is left once the input ends.
 */
#include "Shared/LineSplitter.hpp"

#include <utility>

namespace Shared {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx: for example, 0xA9 & 0xC0 gives 0x80.
bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

LineSplitter::LineSplitter(std::size_t maxLineLength) : maxLineLength_(maxLineLength) {
}

std::vector<LineSplitter::Line> LineSplitter::push(std::string_view bytes) {
    std::vector<Line> lines;
    while (auto line = next(bytes)) {
        lines.push_back(std::move(*line));
    }
    return lines;
}

std::optional<LineSplitter::Line> LineSplitter::next(std::string_view& bytes) {
    while (!bytes.empty()) {
        const auto lineBreak = bytes.find_first_of("\r\n");
        const auto piece = bytes.substr(0, lineBreak);
        std::optional<Line> line;
        if (!dropping_) {
            // While the splitter is not dropping, pending_ never holds more than maxLineLength_
            // bytes here, so the subtraction cannot wrap. Taking one byte past the bound is enough
            // to detect an overlong line: with a bound of 4, pending "ab" and piece "cdefg", "cde"
            // is appended, and the size of 5 exceeds 4.
            pending_.append(piece.substr(0, maxLineLength_ + 1 - pending_.size()));
            if (pending_.size() > maxLineLength_) {
                std::size_t cut = maxLineLength_;
                // The cut steps back so it lands before a lead byte. With a bound of 4, "abc"
                // followed by the two bytes of "é" has a continuation byte at index 4, so the line
                // becomes "abc". The cut can reach 0, giving an empty truncated line.
                while (cut > 0 && isContinuationByte(pending_[cut])) {
                    --cut;
                }
                pending_.resize(cut);
                line = Line{std::exchange(pending_, {}), true};
                dropping_ = true;
            }
        }
        // Without a break, every byte is consumed; pending_ waits for the next call, but a line
        // truncated just now is still returned.
        if (lineBreak == std::string_view::npos) {
            bytes = {};
            return line;
        }
        // While dropping, this break ends a line that was already returned truncated. An empty
        // pending_ is skipped, which is how the LF of a CRLF, and blank lines, produce nothing.
        if (!dropping_ && !pending_.empty()) {
            line = Line{std::exchange(pending_, {}), false};
        }
        dropping_ = false;
        bytes.remove_prefix(lineBreak + 1);
        if (line) {
            return line;
        }
    }
    return std::nullopt;
}

std::optional<LineSplitter::Line> LineSplitter::finish() {
    // Clearing both fields lets the splitter start a new text afresh; the dropped tail of a
    // truncated line yields nothing here.
    dropping_ = false;
    if (pending_.empty()) {
        return std::nullopt;
    }
    return Line{std::exchange(pending_, {}), false};
}

} // namespace Shared
