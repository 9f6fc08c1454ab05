#pragma once

#include "LoopbackPair.hpp"
#include "P2P/Endpoint/Connection.hpp"

#include <algorithm>
#include <cctype>
#include <string>

// One request and its answer on a stream of its own. Takes its own copy of the connection,
// so it may outlive the caller's.
inline asio::awaitable<std::string> exchange(P2P::Connection connection, std::string request) {
    auto stream = co_await connection.openBi();
    co_await stream.send.writeAll(request);
    co_await stream.send.finish();
    co_return textOf(co_await stream.recv.readToEnd(1 << 20));
}

// Answers `streams` requests with their upper-case form.
inline asio::awaitable<void> answerUppercase(P2P::Connection connection, int streams) {
    for (int i = 0; i < streams; ++i) {
        auto stream = co_await connection.acceptBi();
        auto request = textOf(co_await stream.recv.readToEnd(1 << 20));
        std::transform(request.begin(), request.end(), request.begin(), ::toupper);
        co_await stream.send.writeAll(request);
        co_await stream.send.finish();
    }
}
