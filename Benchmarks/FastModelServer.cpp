#include "FastModelServer.hpp"

#include <asio/experimental/as_tuple.hpp>

#include <array>
#include <charconv>
#include <string>
#include <string_view>

namespace Benchmarks {

namespace {

using asio::ip::tcp;
constexpr auto tupled = asio::experimental::as_tuple(asio::use_awaitable);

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

const std::string chatHead = "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n" +
                             chunk(chatLine);
const std::string chatRest = chunk(chatLine) + chunk(chatLine) + chunk(doneLine) + "0\r\n\r\n";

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
        if (error || closing) {
            co_return; // after our shutdown: the client's close ends the connection
        }
        input.append(buffer.data(), count);
        while (const std::size_t length = completeRequest(input)) {
            const std::string_view request(input.data(), length);
            const bool chat = request.substr(0, 64).find(" /api/chat") != std::string_view::npos;
            closing = policy == FastModelServer::ClosePolicy::honourConnectionClose &&
                      asksToClose(request.substr(0, request.find("\r\n\r\n") + 2));
            input.erase(0, length);
            if (chat) {
                co_await asio::async_write(socket, asio::buffer(chatHead), tupled);
                co_await asio::async_write(socket, asio::buffer(chatRest), tupled);
            } else {
                co_await asio::async_write(socket, asio::buffer(tagsAnswer), tupled);
            }
            if (closing) {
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
            socket.set_option(tcp::no_delay(true), error);
            auto executor = socket.get_executor();
            asio::co_spawn(executor, serve(std::move(socket), policy), asio::detached);
        }
    }
}

} // namespace

// Every loop accepts on its own socket (SO_REUSEPORT), so a connection never changes threads.
FastModelServer::FastModelServer(std::size_t threads, ClosePolicy policy) : group_(threads) {
    using ReusePort = asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;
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
