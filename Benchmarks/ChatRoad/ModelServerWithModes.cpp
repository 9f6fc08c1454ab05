/*
 * Answers HTTP/1.1 chat requests on a loopback port, choosing the answer by the model name found
 * in the request body. The constructor binds a system-chosen port on the group's first loop and
 * starts acceptLoop there. Each accepted socket goes to the next loop of the group, where answer
 * reads one full request, writes one answer, adds every written byte count to sent_, and shuts the
 * socket down. The destructor posts the acceptor's close to that first loop, so the pending accept
 * ends with operation_aborted before the group shuts down.
 */
#include "ModelServerWithModes.hpp"

#include <asio/experimental/as_tuple.hpp>

#include <charconv>
#include <random>
#include <string>
#include <string_view>

namespace Benchmarks {

namespace {

using asio::ip::tcp;
// Returns the error inside a tuple instead of throwing, so each read, write and accept checks it
// inline.
constexpr auto tupled = asio::experimental::as_tuple(asio::use_awaitable);

std::string chatLine(std::string_view content, bool done = false) {
    return R"({"model":"m","message":{"role":"assistant","content":")" + std::string(content) +
           R"("},"done":)" + (done ? R"(true,"eval_count":20,"eval_duration":1,"total_duration":2})"
                                   : "false}") +
           "\n";
}

// Frames bytes as one HTTP chunk: the size in lowercase hex (61,440 bytes gives "f000"), CRLF, the
// bytes, CRLF.
std::string chunk(const std::string& bytes) {
    char size[16];
    const auto end = std::to_chars(size, size + sizeof size, bytes.size(), 16).ptr;
    return std::string(size, end) + "\r\n" + bytes + "\r\n";
}

// The framing header must bring its own CRLF; the extra CRLF added here is the blank line that
// ends the head.
std::string head(std::string_view framing) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nConnection: close\r\n" +
           std::string(framing) + "\r\n";
}

// The model the request body names, or nothing.
std::string_view modelOf(std::string_view body) {
    constexpr std::string_view key = R"("model":")";
    const auto at = body.find(key);
    if (at == std::string_view::npos) {
        return {};
    }
    const auto start = at + key.size();
    // The name runs to the next quote with no escape handling; without a closing quote, find gives
    // npos and substr keeps the rest of the body.
    return body.substr(start, body.find('"', start) - start);
}

std::size_t contentLength(std::string_view head) {
    std::size_t length = 0;
    // Both spellings are tried and a later match overwrites an earlier one; with neither, the
    // length stays 0, so a head alone counts as a complete request.
    for (std::string_view name : {"Content-Length: ", "content-length: "}) {
        if (const auto at = head.find(name); at != std::string_view::npos) {
            std::from_chars(head.data() + at + name.size(), head.data() + head.size(), length);
        }
    }
    return length;
}

} // namespace

ModelServerWithModes::ModelServerWithModes()
    : acceptor_(group_.loop(0), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    port_ = acceptor_.local_endpoint().port();
    asio::co_spawn(group_.loop(0), acceptLoop(), asio::detached);
}

ModelServerWithModes::~ModelServerWithModes() {
    asio::post(group_.loop(0), [this] { acceptor_.close(); });
    group_.shutdown();
}

asio::awaitable<void> ModelServerWithModes::acceptLoop() {
    for (;;) {
        // The socket is created on group_.next(), so connections spread over the group while
        // accepting stays on loop 0; errors other than aborting are skipped and accepting goes on.
        auto [error, socket] = co_await acceptor_.async_accept(group_.next(), tupled);
        if (error == asio::error::operation_aborted) {
            co_return;
        }
        if (!error) {
            auto executor = socket.get_executor();
            asio::co_spawn(executor, answer(std::move(socket)), asio::detached);
        }
    }
}

asio::awaitable<void> ModelServerWithModes::answer(tcp::socket socket) {
    std::string input;
    std::size_t headEnd = std::string::npos;
    for (char buffer[16384];;) {
        auto [error, count] = co_await socket.async_read_some(asio::buffer(buffer), tupled);
        // A peer that closes or fails before the full head and body arrive gets no answer at all.
        if (error) {
            co_return;
        }
        input.append(buffer, count);
        headEnd = input.find("\r\n\r\n");
        if (headEnd != std::string::npos &&
            input.size() >= headEnd + 4 + contentLength(std::string_view(input).substr(0, headEnd))) {
            break;
        }
    }
    const auto model = std::string(modelOf(std::string_view(input).substr(headEnd + 4)));
    const auto send = [&](const std::string& bytes) -> asio::awaitable<bool> {
        auto [error, count] = co_await asio::async_write(socket, asio::buffer(bytes), tupled);
        // Partial counts of a failed write are added too, so sentBytes tracks what actually
        // reached the socket.
        sent_ += count;
        co_return !error;
    };

    if (model == "long") {
        std::string lines;
        // About 60 KiB of 1,000-character token lines become one chunk that is written again and
        // again; the count advances by the line bytes per write, so the total can overshoot 64 MiB
        // by one burst, and a failed write (a reader gone) ends the stream without the done line.
        while (lines.size() < 60 * 1024) {
            lines += chatLine(std::string(1000, 't'));
        }
        const auto burst = chunk(lines);
        bool open = co_await send(head("Transfer-Encoding: chunked\r\n"));
        for (std::size_t sent = 0; open && sent < (64 << 20); sent += lines.size()) {
            open = co_await send(burst);
        }
        if (open) {
            co_await send(chunk(chatLine("", true)) + "0\r\n\r\n");
        }
    } else if (model == "noise") {
        std::string noise(1 << 20, '\0');
        // The fixed seed gives the same mebibyte on every answer, and Content-Length matches it,
        // so the framing is valid while the body is not JSON lines.
        std::mt19937 random(7);
        for (auto& byte : noise) {
            byte = static_cast<char>(random());
        }
        co_await send(head("Content-Length: " + std::to_string(noise.size()) + "\r\n") + noise);
    } else if (model == "one-long-line") {
        constexpr std::size_t total = 50 << 20;
        const std::string piece(1 << 20, 'x');
        // Content-Length announces all 50 MiB up front, then 50 writes of 1 MiB follow with no
        // newline among them.
        if (co_await send(head("Content-Length: " + std::to_string(total) + "\r\n"))) {
            for (std::size_t sent = 0; sent < total && co_await send(piece); sent += piece.size()) {
            }
        }
    } else {
        std::string lines;
        for (int token = 0; token < 20; ++token) {
            lines += chatLine("tok" + std::to_string(token) + " ");
        }
        lines += chatLine("", true);
        co_await send(head("Transfer-Encoding: chunked\r\n") + chunk(lines) + "0\r\n\r\n");
    }
    // Errors are ignored: the peer may already have gone.
    asio::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
}

} // namespace Benchmarks
