/*
 * Imitates a fast model server over HTTP/1.1 on loopback, with one acceptor per event loop sharing
 * a single port through SO_REUSEPORT. Each connection's serve coroutine buffers input, cuts
 * complete requests out of it with completeRequest and answers them in order. A chat whose model
 * name parses as a ChatAnswerShape is streamed in that shape by streamChat; any other chat gets a
 * fixed three-token chunked answer, and every other request gets the tags list. A connection stays
 * open for more requests unless the close policy honours a Connection: close header; then the
 * server shuts its sending side after that answer and waits for the client to close.
 */
#include "FastModelServer.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <string>
#include <string_view>

namespace Benchmarks {

namespace {

using asio::ip::tcp;
constexpr auto tupled = asio::experimental::as_tuple(asio::use_awaitable);

// Content-Length must equal the body's byte count, trailing newline included, whenever the body
// changes.
constexpr std::string_view tagsAnswer =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 40\r\n\r\n"
    R"({"models":[{"name":"llama3.2:latest"}]})"
    "\n";

const std::string chatLine =
    R"({"model":"llama3.2:latest","message":{"role":"assistant","content":"tok"},"done":false})"
    "\n";
const std::string doneLine = R"({"model":"llama3.2:latest","done":true,"eval_count":3})"
                             "\n";

std::string chunk(const std::string& bytes) {
    char size[16];
    auto end = std::to_chars(size, size + sizeof size, bytes.size(), 16).ptr;
    return std::string(size, end) + "\r\n" + bytes + "\r\n";
}

const std::string streamHead = "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\n"
                               "Transfer-Encoding: chunked\r\n\r\n";
// The fixed chat answer goes out in two writes: the head with the first token chunk, then two more
// token chunks, the done line and the last chunk.
const std::string chatHead = streamHead + chunk(chatLine);
const std::string chatRest = chunk(chatLine) + chunk(chatLine) + chunk(doneLine) + "0\r\n\r\n";

constexpr std::string_view lastChunk = "0\r\n\r\n";

// A line as the model server streams it: JSON keys in its order, one token each.
std::string tokenLine(std::string_view model, std::size_t index) {
    // The content is "tok" plus the index and a space, so index 3 gives "tok3 ".
    return R"({"model":")" + std::string(model) +
           R"(","created_at":"2026-01-01T00:00:00Z","message":{"role":"assistant","content":"tok)" +
           std::to_string(index) + R"( "},"done":false})" + "\n";
}

std::string lastLine(std::string_view model) {
    return R"({"model":")" + std::string(model) +
           R"(","created_at":"2026-01-01T00:00:00Z","message":{"role":"assistant","content":""},)"
           R"("done":true,"done_reason":"stop"})"
           "\n";
}

// The model a chat request's JSON body names, if any.
std::string requestedModel(std::string_view body) {
    // Parsing without exceptions turns invalid JSON into a non-object, which yields an empty name.
    const auto request = nlohmann::json::parse(body, nullptr, false);
    return request.is_object() ? request.value("model", "") : "";
}

// Streams `shape.tokens` token lines and the last line. Writes end the coroutine when they fail.
asio::awaitable<bool> streamChat(tcp::socket& socket, const ChatAnswerShape& shape,
                                 std::string_view model) {
    using Pieces = ChatAnswerShape::Pieces;
    // The whole answer, head to last chunk, leaves in one write.
    if (shape.pieces == Pieces::oneChunk) {
        std::string lines;
        for (std::size_t index = 0; index < shape.tokens; ++index) {
            lines += tokenLine(model, index);
        }
        const auto answer = streamHead + chunk(lines + lastLine(model)) + std::string(lastChunk);
        auto [error, written] = co_await asio::async_write(socket, asio::buffer(answer), tupled);
        co_return !error;
    }
    // Each token is due at start plus index times the interval, an absolute schedule, so slow
    // writes do not push later tokens further back; index 0 goes at once with the head, and the
    // extra pass at index == tokens sends the last line and the final chunk.
    asio::steady_timer pace(socket.get_executor());
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t index = 0; index <= shape.tokens; ++index) {
        if (shape.pieces == Pieces::paced && index > 0) {
            pace.expires_at(start + shape.interval * static_cast<long>(index));
            co_await pace.async_wait(tupled);
        }
        std::string piece = index == 0 ? streamHead : std::string();
        piece += index < shape.tokens ? chunk(tokenLine(model, index))
                                      : chunk(lastLine(model)) + std::string(lastChunk);
        auto [error, written] = co_await asio::async_write(socket, asio::buffer(piece), tupled);
        if (error) {
            co_return false;
        }
    }
    co_return true;
}

bool asksToClose(std::string_view head) {
    for (std::string_view line : {"\r\nConnection: close", "\r\nconnection: close"}) {
        if (head.find(line) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// The length of the first complete request head and body in `input`, or 0 when incomplete.
std::size_t completeRequest(std::string_view input) {
    // Returns 0 both when the head is incomplete and when the body announced by Content-Length has
    // not fully arrived; without Content-Length the body counts as empty.
    const auto headEnd = input.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) {
        return 0;
    }
    std::size_t bodyLength = 0;
    const std::string_view head = input.substr(0, headEnd);
    for (std::string_view name : {"Content-Length: ", "content-length: "}) {
        if (auto at = head.find(name); at != std::string_view::npos) {
            const char* first = head.data() + at + name.size();
            std::from_chars(first, head.data() + head.size(), bodyLength);
        }
    }
    const std::size_t total = headEnd + 4 + bodyLength;
    return input.size() >= total ? total : 0;
}

asio::awaitable<void> serve(tcp::socket socket, FastModelServer::ClosePolicy policy) {
    std::string input;
    std::array<char, 8192> buffer;
    bool closing = false;
    for (;;) {
        auto [error, count] = co_await socket.async_read_some(asio::buffer(buffer), tupled);
        // After this side has shut its sending half, the next read ends the coroutine whatever it
        // brings, usually the client's end of stream.
        if (error || closing) {
            co_return; // after our shutdown: the client's close ends the connection
        }
        input.append(buffer.data(), count);
        // Loops so that several pipelined requests already in the buffer are all answered.
        while (const std::size_t length = completeRequest(input)) {
            const std::string_view request(input.data(), length);
            const auto headEnd = request.find("\r\n\r\n");
            // Only the first 64 bytes, the request line, are searched for the chat path.
            const bool chat = request.substr(0, 64).find(" /api/chat") != std::string_view::npos;
            closing = policy == FastModelServer::ClosePolicy::honourConnectionClose &&
                      asksToClose(request.substr(0, headEnd + 2));
            // The model is copied into a string before the erase below, which invalidates the
            // request view.
            const auto model = chat ? requestedModel(request.substr(headEnd + 4)) : "";
            input.erase(0, length);
            if (const auto shape = ChatAnswerShape::fromModelName(model); shape) {
                if (!co_await streamChat(socket, *shape, model)) {
                    co_return;
                }
            } else if (chat) {
                // Write errors here are not checked; a broken socket shows up on the next read.
                co_await asio::async_write(socket, asio::buffer(chatHead), tupled);
                co_await asio::async_write(socket, asio::buffer(chatRest), tupled);
            } else {
                co_await asio::async_write(socket, asio::buffer(tagsAnswer), tupled);
            }
            if (closing) {
                // Any requests still buffered after this one are left unanswered.
                socket.shutdown(tcp::socket::shutdown_send, error);
                break;
            }
        }
    }
}

asio::awaitable<void> acceptLoop(tcp::acceptor acceptor, FastModelServer::ClosePolicy policy) {
    for (;;) {
        auto [error, socket] = co_await acceptor.async_accept(tupled);
        if (error == asio::error::operation_aborted) {
            co_return;
        }
        if (!error) {
            // Disables Nagle's delay so each small chunk leaves at once instead of waiting to be
            // merged.
            socket.set_option(tcp::no_delay(true), error);
            auto executor = socket.get_executor();
            asio::co_spawn(executor, serve(std::move(socket), policy), asio::detached);
        }
    }
}

} // namespace

// Builds the name fromModelName reads back, e.g. 5 tokens with a chunk per line gives
// "stream-5-lines".
std::string ChatAnswerShape::modelName() const {
    const auto name = "stream-" + std::to_string(tokens) + "-";
    switch (pieces) {
    case Pieces::oneChunk:
        return name + "chunk";
    case Pieces::chunkPerLine:
        return name + "lines";
    case Pieces::paced:
        return name + "every" + std::to_string(interval.count()) + "us";
    }
    // Reached only for a pieces value outside the listed cases.
    return name;
}

// Parses names like "stream-8-every1000us" into 8 tokens paced every 1,000 µs; "stream-8-chunk"
// keeps the shape's default pieces.
std::optional<ChatAnswerShape> ChatAnswerShape::fromModelName(std::string_view model) {
    constexpr std::string_view prefix = "stream-";
    if (!model.starts_with(prefix)) {
        return std::nullopt;
    }
    model.remove_prefix(prefix.size());
    ChatAnswerShape shape;
    auto [afterTokens, failed] =
        std::from_chars(model.data(), model.data() + model.size(), shape.tokens);
    std::string_view rest(afterTokens,
                          static_cast<std::size_t>(model.data() + model.size() - afterTokens));
    // The token count must start right after the prefix and be followed by '-', so "stream-x" or
    // "stream-8" alone give nothing.
    if (failed != std::errc() || !rest.starts_with('-')) {
        return std::nullopt;
    }
    rest.remove_prefix(1);
    if (rest == "chunk") {
        return shape;
    }
    if (rest == "lines") {
        shape.pieces = Pieces::chunkPerLine;
        return shape;
    }
    std::int64_t micros = 0;
    constexpr std::string_view every = "every";
    if (rest.starts_with(every) && rest.ends_with("us")) {
        const auto digits = rest.substr(every.size(), rest.size() - every.size() - 2);
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), micros);
        // The digits must fill everything between "every" and "us" and be positive, so "every0us",
        // "everyus" and "every5xus" are rejected.
        if (error == std::errc() && end == digits.data() + digits.size() && micros > 0) {
            shape.pieces = Pieces::paced;
            shape.interval = std::chrono::microseconds(micros);
            return shape;
        }
    }
    return std::nullopt;
}

// Every loop accepts on its own socket (SO_REUSEPORT), so a connection never changes threads.
FastModelServer::FastModelServer(std::size_t threads, ClosePolicy policy) : group_(threads) {
    using ReusePort = asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;
    // port_ is read back after the first bind, so each later acceptor binds the same port as the
    // first.
    for (std::size_t index = 0; index < threads; ++index) {
        tcp::acceptor acceptor(group_.loop(index));
        const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port_);
        acceptor.open(endpoint.protocol());
        acceptor.set_option(ReusePort(true));
        acceptor.bind(endpoint);
        acceptor.listen(4096);
        port_ = acceptor.local_endpoint().port();
        asio::co_spawn(group_.loop(index), acceptLoop(std::move(acceptor), policy), asio::detached);
    }
}

// Destroying the group ends the listener and every connection.
FastModelServer::~FastModelServer() = default;

} // namespace Benchmarks
