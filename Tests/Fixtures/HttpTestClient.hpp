#pragma once

// A blocking HTTP/1.1 client for tests: sends raw bytes on one loopback connection and reads
// responses back, part by part if the test wants. Every read gives up after a time-out.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Fixtures {

struct HttpResponse {
    std::string version; // "HTTP/1.1"
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers; // in order
    std::string body;                                         // de-chunked
    std::vector<std::string> bodyParts; // body as handed over by the parser, one entry per read
    bool complete = false;

    std::optional<std::string> header(std::string_view name) const;
    std::size_t headerCount(std::string_view name) const;
};

class HttpTestClient {
public:
    explicit HttpTestClient(std::uint16_t port,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ~HttpTestClient();
    HttpTestClient(const HttpTestClient&) = delete;
    HttpTestClient& operator=(const HttpTestClient&) = delete;

    void send(std::string_view bytes);

    // Reads until the response now arriving is complete; throws on time-out or a closed connection.
    HttpResponse readResponse();
    // Reads until `done` holds for the response now arriving (as far as it has come) and returns
    // what has come; a later read continues the same response.
    HttpResponse readUntil(const std::function<bool(const HttpResponse&)>& done);
    // The next request's response is to a HEAD request (no body follows its head).
    void expectHeadResponse();

    // True when the server closes the connection before any further byte arrives (false on data
    // or time-out).
    bool waitForClose();

    // Closes the connection.
    void close();

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// A request with the given method, target and header lines, "Content-Length" added for a body.
std::string httpRequest(std::string_view method, std::string_view target,
                        const std::vector<std::pair<std::string, std::string>>& headers,
                        std::string_view body = {});

} // namespace Fixtures
