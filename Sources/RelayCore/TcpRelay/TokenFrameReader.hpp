#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace RelayCore {

// Cuts the token frame (a 4-byte big-endian length, then the token) off the start of a relay
// connection's bytes, whatever the pieces they arrive in. It keeps only the frame's own bytes,
// at most 4 plus the longest token allowed; what follows the frame is handed back untouched.
class TokenFrameReader {
public:
    // The frame is not complete yet.
    struct Incomplete {};
    // The frame announces a token longer than allowed: the connection is to be refused.
    struct TokenTooLong {};
    struct TokenFrame {
        // The token's bytes as UTF-8 text, each invalid sequence read as U+FFFD.
        std::string token;
        // The bytes of the same piece that follow the frame.
        std::vector<std::uint8_t> rest;
    };
    using Result = std::variant<Incomplete, TokenTooLong, TokenFrame>;

    explicit TokenFrameReader(std::uint32_t maxTokenBytes) : maxTokenBytes_(maxTokenBytes) {}

    // Takes the next piece of the connection's bytes; called until the result is a token frame
    // or a refusal, never after.
    Result push(std::span<const std::uint8_t> bytes);

private:
    std::uint32_t maxTokenBytes_;
    std::vector<std::uint8_t> frame_;
};

} // namespace RelayCore
