#pragma once

#include "Shared/Chat/ChatDelta.hpp"
#include "Shared/LineSplitter.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Shared {

// Reads a model server's streamed chat answer (newline-delimited JSON) as its bytes arrive, one
// line at a time: a line's thinking text, then its answer text, and on the done line done with
// the statistics, after which nothing more is read. Lines are cut off the bytes one at a time as
// they are read, so that the first line of a large burst is decoded before the rest is cut. A line
// that is JSON but no chat chunk is passed over. The answer fails (OllamaClientError) on a line
// that is not JSON or longer than the bound (invalidResponse), on the model server's {"error": …}
// line, and when it ends before its done line (both incompleteAnswer).
class ChatAnswerDecoder {
public:
    // The model server's lines are a few hundred bytes.
    static constexpr std::size_t defaultMaxLineLength = 1024 * 1024;

    explicit ChatAnswerDecoder(std::size_t maxLineLength = defaultMaxLineLength);

    // Takes the next bytes of the answer; the lines they complete wait for nextLine().
    void push(std::string_view bytes);
    // Decodes the next waiting line into `deltas` (emptied first); false when no line waits or
    // the done line came. Throws as the class comment says.
    bool nextLine(std::vector<ChatDelta>& deltas);
    bool hasWaitingLine() const;
    // The answer has ended: decodes a last line without a break into `deltas` (emptied first).
    // Throws incompleteAnswer unless the done line came.
    void finish(std::vector<ChatDelta>& deltas);
    bool isDone() const noexcept { return done_; }

private:
    // Cuts the next line off the unread bytes; none when they hold no complete line (what they
    // hold then waits in the splitter for its break).
    std::optional<LineSplitter::Line> cutLine();
    void decode(const LineSplitter::Line& line, std::vector<ChatDelta>& deltas);

    LineSplitter lines_;
    // Bytes pushed and not yet cut into lines, from unreadFrom_ on.
    std::string unread_;
    std::size_t unreadFrom_ = 0;
    bool done_ = false;
};

} // namespace Shared
