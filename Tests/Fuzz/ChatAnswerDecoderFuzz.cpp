// Reads arbitrary bytes as a model server's streamed chat answer, cut into pieces where the
// first byte says: only an OllamaClientError of the answer's own kinds may come out, no delta is
// empty, done comes once and last, and nothing is read after it.
#include "Shared/ChatAnswerDecoder.hpp"
#include "Shared/OllamaClientError.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

// Checks one line's deltas; true once done came.
bool check(const std::vector<Shared::ChatDelta>& deltas, const Shared::ChatAnswerDecoder& answer) {
    bool done = false;
    for (const auto& delta : deltas) {
        if (done) {
            __builtin_trap(); // something after done
        }
        if (const auto* token = std::get_if<Shared::ChatDelta::Token>(&delta.value)) {
            if (token->text.empty()) {
                __builtin_trap();
            }
        } else if (const auto* thinking = std::get_if<Shared::ChatDelta::Thinking>(&delta.value)) {
            if (thinking->text.empty()) {
                __builtin_trap();
            }
        } else {
            done = true;
        }
    }
    if (done != answer.isDone()) {
        __builtin_trap();
    }
    return done;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t step = 1 + data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    // A small bound, so that inputs reach it.
    Shared::ChatAnswerDecoder answer(256);
    std::vector<Shared::ChatDelta> deltas;
    try {
        for (std::size_t at = 0; at < bytes.size(); at += step) {
            answer.push(bytes.substr(at, step));
            while (answer.nextLine(deltas)) {
                check(deltas, answer);
            }
            if (answer.isDone() && answer.nextLine(deltas)) {
                __builtin_trap(); // a line read after done
            }
        }
        answer.finish(deltas);
        if (!answer.isDone()) {
            __builtin_trap(); // finished without done and without an error
        }
    } catch (const Shared::OllamaClientError& error) {
        if (error.kind() == Shared::OllamaClientError::Kind::httpStatus) {
            __builtin_trap();
        }
    }
    return 0;
}
