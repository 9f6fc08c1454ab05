#include "ProxyTestSupport.hpp"

#include <asio.hpp>
#include <gtest/gtest.h>

#include <cerrno>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>

namespace MacHostCore {
namespace {

using Fixtures::HttpResponse;

// A model server the test drives step by step: it sends exactly the bytes it is given and keeps
// each connection open until told otherwise, whatever the request asked for.
class ScriptedModelServer {
public:
    ScriptedModelServer() : acceptor_(context_, {asio::ip::make_address("127.0.0.1"), 0}) {}

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

    // Takes the proxy's next connection and reads the request head on it.
    void acceptRequest() {
        connection_ = acceptor_.accept();
        asio::streambuf head;
        asio::read_until(connection_, head, "\r\n\r\n");
    }
    void send(std::string_view bytes) { asio::write(connection_, asio::buffer(bytes)); }
    void endAnswerByClosing() { connection_.shutdown(asio::socket_base::shutdown_send); }

    // How the proxy left the connection: what a read finds there (a 10 s guard, not a measure).
    asio::error_code howTheProxyLeft() {
        pollfd state{connection_.native_handle(), POLLIN, 0};
        if (::poll(&state, 1, 10'000) != 1) {
            return asio::error::timed_out;
        }
        char byte;
        const ssize_t count = ::recv(connection_.native_handle(), &byte, 1, 0);
        if (count > 0) {
            return asio::error::message_size; // the proxy sent more than the request
        }
        return count == 0 ? asio::error::eof : asio::error_code(errno, asio::system_category());
    }

private:
    asio::io_context context_;
    asio::ip::tcp::acceptor acceptor_;
    asio::ip::tcp::socket connection_{context_};
};

// Once the answer's framing shows it complete, nothing more is read from the model server: its
// connection is reset there and then rather than closed, so neither side keeps it in TIME_WAIT,
// and a server that keeps it open does not hold the proxy's socket.
TEST(AuthProxyAnswerEnd, ACompleteAnswerResetsTheModelServerConnectionAndReachesTheClientWhole) {
    struct Case {
        const char* name;
        const char* method;
        std::string_view answer;
        int status;
        const char* body;
    };
    const Case cases[] = {
        {"sized", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200, "hello"},
        {"chunked with trailers", "GET",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\nX-End: 1\r\n\r\n",
         200, "hello"},
        {"head", "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", 200, ""},
        {"no content", "GET", "HTTP/1.1 204 No Content\r\n\r\n", 204, ""},
        {"not modified", "GET", "HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n", 304, ""},
    };
    ScriptedModelServer server;
    AuthProxy proxy(applicationConfiguration(server.port()));
    proxy.start();
    for (const auto& [name, method, answer, status, body] : cases) {
        SCOPED_TRACE(name);
        Fixtures::HttpTestClient client(proxy.port());
        if (std::string_view(method) == "HEAD") {
            client.expectHeadResponse();
        }
        client.send(requestWithKey(method, "/api/tags", apiKey));
        server.acceptRequest();
        server.send(answer);
        EXPECT_EQ(server.howTheProxyLeft(), asio::error::connection_reset);
        const HttpResponse response = client.readResponse();
        EXPECT_EQ(response.status, status);
        EXPECT_EQ(response.body, body);

        // Nothing of the answer is left over to spoil the next one on the client's connection.
        client.send(requestWithKey("GET", "/api/tags", apiKey));
        server.acceptRequest();
        server.send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnext");
        const HttpResponse next = client.readResponse();
        EXPECT_EQ(next.status, 200);
        EXPECT_EQ(next.body, "next");
    }
}

// An answer without a length ends only with the model server's close: what comes after a pause
// still belongs to it.
TEST(AuthProxyAnswerEnd, AnAnswerThatRunsUntilTheCloseIsReadToTheClose) {
    ScriptedModelServer server;
    AuthProxy proxy(applicationConfiguration(server.port()));
    proxy.start();
    Fixtures::HttpTestClient client(proxy.port());
    client.send(requestWithKey("POST", "/api/generate", apiKey, "{}"));
    server.acceptRequest();
    server.send("HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\n\r\n{\"a\":1}\n");
    const HttpResponse first =
        client.readUntil([](const HttpResponse& r) { return r.body == "{\"a\":1}\n"; });
    EXPECT_FALSE(first.complete);

    server.send("{\"b\":2}\n");
    server.endAnswerByClosing();
    const HttpResponse whole = client.readResponse();
    EXPECT_EQ(whole.body, "{\"a\":1}\n{\"b\":2}\n");
}

} // namespace
} // namespace MacHostCore
