/*
 * Turns the bytes of a streamed chat answer into deltas one line at a time. push appends bytes to
 * unread_, nextLine cuts one line through the LineSplitter and decodes it, and finish drains
 * whatever is left. Once the done line sets done_, push, hasWaitingLine and nextLine ignore
 * everything after it.
 */
#include "Shared/ChatAnswerDecoder.hpp"

#include "Platform/JsonCoding.hpp"
#include "Shared/OllamaClientError.hpp"

#include <iterator>
#include <optional>
#include <utility>

namespace Shared {

namespace {

using Platform::JsonObjectReader;

// One line of a streamed chat answer.
struct ChatChunk {
    struct Message {
        std::optional<std::string> content;
        std::optional<std::string> thinking;

        static Message decode(const JsonObjectReader& object) {
            return {object.decodeIfPresent<std::string>("content"),
                    object.decodeIfPresent<std::string>("thinking")};
        }
    };

    std::optional<Message> message;
    bool done = false;
    std::optional<std::int64_t> evalCount;
    std::optional<std::int64_t> evalDuration;
    std::optional<std::int64_t> totalDuration;

    static ChatChunk decode(const JsonObjectReader& object) {
        // Only done is required, so a line without it fails as a chunk and is then checked as an
        // error line or skipped.
        return {object.decodeIfPresent<Message>("message"), object.decode<bool>("done"),
                object.decodeIfPresent<std::int64_t>("eval_count"),
                object.decodeIfPresent<std::int64_t>("eval_duration"),
                object.decodeIfPresent<std::int64_t>("total_duration")};
    }
};

// The text of the model server's error line ({"error": "…"}, which it sends when generating
// fails after the answer began), if this is one.
std::optional<std::string> errorText(const Platform::Json& line) {
    if (!line.is_object()) {
        return std::nullopt;
    }
    const auto error = line.find("error");
    if (error == line.end() || !error->is_string()) {
        return std::nullopt;
    }
    return error->get<std::string>();
}

} // namespace

ChatAnswerDecoder::ChatAnswerDecoder(std::size_t maxLineLength) : lines_(maxLineLength) {
}

void ChatAnswerDecoder::push(std::string_view bytes) {
    if (done_) {
        return;
    }
    // Drops the bytes already cut before appending, so unread_ holds only uncut bytes and
    // unreadFrom_ starts again at 0.
    unread_.erase(0, unreadFrom_);
    unreadFrom_ = 0;
    unread_.append(bytes);
}

bool ChatAnswerDecoder::hasWaitingLine() const {
    return !done_ && unread_.find_first_of("\r\n", unreadFrom_) != std::string::npos;
}

std::optional<LineSplitter::Line> ChatAnswerDecoder::cutLine() {
    auto rest = std::string_view(unread_).substr(unreadFrom_);
    auto line = lines_.next(rest);
    // Records where rest now begins inside unread_, so the bytes the splitter took are not offered
    // to it again.
    unreadFrom_ = unread_.size() - rest.size();
    return line;
}

bool ChatAnswerDecoder::nextLine(std::vector<ChatDelta>& deltas) {
    deltas.clear();
    if (done_) {
        return false;
    }
    const auto line = cutLine();
    if (!line) {
        return false;
    }
    decode(*line, deltas);
    return true;
}

void ChatAnswerDecoder::finish(std::vector<ChatDelta>& deltas) {
    deltas.clear();
    std::vector<ChatDelta> more;
    // Lines that are still waiting are decoded first, and their deltas are moved into one list in
    // order.
    while (nextLine(more)) {
        deltas.insert(deltas.end(), std::make_move_iterator(more.begin()),
                      std::make_move_iterator(more.end()));
    }
    if (!done_) {
        // The splitter's unterminated remainder is decoded as the last line only while no done
        // line has come.
        if (auto last = lines_.finish()) {
            decode(*last, deltas);
        }
    }
    if (!done_) {
        throw OllamaClientError::incompleteAnswer("the answer ended before its done line");
    }
}

void ChatAnswerDecoder::decode(const LineSplitter::Line& line, std::vector<ChatDelta>& deltas) {
    // A line cut at the length bound is refused before parsing, because its JSON would be
    // incomplete.
    if (line.truncated) {
        throw OllamaClientError::invalidResponse();
    }
    Platform::Json json;
    try {
        json = Platform::parseJson(line.text);
    } catch (const Platform::DecodingError&) {
        throw OllamaClientError::invalidResponse(); // not the model server's JSON lines at all
    }
    ChatChunk chunk;
    try {
        chunk = ChatChunk::decode(JsonObjectReader(json));
    } catch (const Platform::DecodingError&) {
        if (auto error = errorText(json)) {
            throw OllamaClientError::incompleteAnswer(std::move(*error));
        }
        return; // JSON, but no chat chunk: passed over
    }
    if (chunk.message) {
        // Thinking comes before answer text within a line, and empty strings give no delta.
        if (chunk.message->thinking && !chunk.message->thinking->empty()) {
            deltas.push_back(ChatDelta::thinking(std::move(*chunk.message->thinking)));
        }
        if (chunk.message->content && !chunk.message->content->empty()) {
            deltas.push_back(ChatDelta::token(std::move(*chunk.message->content)));
        }
    }
    if (chunk.done) {
        std::optional<GenerationStats> stats;
        // Statistics are attached only when all three counts came; otherwise done carries none.
        if (chunk.evalCount && chunk.evalDuration && chunk.totalDuration) {
            stats = GenerationStats{*chunk.evalCount, *chunk.evalDuration, *chunk.totalDuration};
        }
        deltas.push_back(ChatDelta::done(stats));
        done_ = true;
        // Bytes after the done line are discarded with the buffer, and done_ keeps later pushes
        // out.
        unread_.clear();
        unreadFrom_ = 0;
    }
}

} // namespace Shared
