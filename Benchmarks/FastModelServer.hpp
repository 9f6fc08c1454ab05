#pragma once

#include "Platform/EventLoopGroup.hpp"

#include <asio.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Benchmarks {

// How a streamed chat answer leaves the model server, chosen by the model a chat asks for
// (see modelName).
struct ChatAnswerShape {
    enum class Pieces {
        // Every line in one HTTP chunk, written at once: a fast model's burst as one piece.
        oneChunk,
        // A chunk per line, written one after the other as fast as they go: a model server that
        // sends every line as it comes, faster than the network takes them.
        chunkPerLine,
        // A chunk per line, one every `interval`: a model that generates at that pace.
        paced,
    };

    std::size_t tokens = 0;
    Pieces pieces = Pieces::oneChunk;
    std::chrono::microseconds interval{0};

    // The model name that asks for this shape, such as "stream-1000-lines".
    std::string modelName() const;
    // The shape a model name asks for; none for any other model.
    static std::optional<ChatAnswerShape> fromModelName(std::string_view model);

    bool operator==(const ChatAnswerShape&) const = default;
};

// A minimal, fast stand-in for the model server: keep-alive HTTP/1.1 on 127.0.0.1 with canned
// answers, so that a benchmark measures what sits in front of it. "/api/chat" streams
// newline-delimited JSON lines chunked: for a model named as a ChatAnswerShape, that many tokens
// and a last line in that shape; for any other model, four lines, the first together with the
// head. Every other path gets a small sized JSON answer.
//
// Like the real model server's HTTP stack, it honours a request's "Connection: close": it sends
// the answer, shuts its sending side down, and closes once the client has closed too, so the
// closing handshake starts on its side. Told to ignore it, it keeps every connection open until
// the client closes.
class FastModelServer {
public:
    enum class ClosePolicy { honourConnectionClose, keepAlive };

    explicit FastModelServer(std::size_t threads,
                             ClosePolicy policy = ClosePolicy::honourConnectionClose);
    ~FastModelServer();

    std::uint16_t port() const { return port_; }

private:
    Platform::EventLoopGroup group_;
    std::uint16_t port_ = 0;
};

} // namespace Benchmarks
