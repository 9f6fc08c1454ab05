#pragma once

#include "Shared/Chat/GenerationStats.hpp"

#include <optional>
#include <string>
#include <variant>

namespace Shared {

// One streamed piece of an answer.
struct ChatDelta {
    struct Token {
        std::string text;
        bool operator==(const Token&) const = default;
    };
    struct Thinking {
        std::string text;
        bool operator==(const Thinking&) const = default;
    };
    // The answer is complete; statistics when the back end had them.
    struct Done {
        std::optional<GenerationStats> stats;
        bool operator==(const Done&) const = default;
    };

    std::variant<Token, Thinking, Done> value;

    static ChatDelta token(std::string text) { return {Token{std::move(text)}}; }
    static ChatDelta thinking(std::string text) { return {Thinking{std::move(text)}}; }
    static ChatDelta done(std::optional<GenerationStats> stats = std::nullopt) {
        return {Done{stats}};
    }

    bool operator==(const ChatDelta&) const = default;
};

} // namespace Shared
