#pragma once

#include "Platform/EventLoopGroup.hpp"

#include <asio.hpp>

#include <cstdint>

namespace Benchmarks {

// A minimal, fast stand-in for the model server: keep-alive HTTP/1.1 on 127.0.0.1 with canned
// answers, so that a benchmark measures what sits in front of it. "/api/chat" streams four
// newline-delimited JSON lines chunked, the first together with the head; every other path gets
// a small sized JSON answer.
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
