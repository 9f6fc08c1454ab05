#pragma once

#include "Platform/AsyncStream.hpp"
#include "Platform/HttpError.hpp"

#include <asio.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

class CurlTransferLoop;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers{};
    std::string body{};
    // The longest the exchange may wait without any data moving; not a limit on a long answer
    // that keeps sending.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
    // A limit on the whole exchange, when given.
    std::optional<std::chrono::milliseconds> totalTimeout{};
    // A PEM file of CA certificates to trust for https instead of the system's; peers are
    // verified either way.
    std::optional<std::string> caInfo{};
};

struct HttpResponse {
    long status = 0;
    HttpHeaders headers;
    // The body as it arrives. While the reader falls behind, the transfer pauses (the server's
    // sending is held back). Ending it early (destroying it, or cancelling a read) stops the
    // transfer and closes its connection. Fails with HttpError.
    AsyncStream<std::string> body;

    // The first value of a header, its name compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    // Reads the rest of the body.
    asio::awaitable<std::string> readAll();
};

// An HTTP/1.1 and HTTP/2 client on libcurl. Transfers run on a thread of the client's own, so
// no caller's thread ever blocks; many may run at once. Thread-safe.
class HttpClient {
public:
    HttpClient();
    // Ends every running transfer (their streams fail with `cancelled`).
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends the request and resumes once the response head has arrived. Fails with HttpError;
    // cancelling the wait cancels the transfer.
    asio::awaitable<HttpResponse> send(HttpRequest request);

private:
    std::shared_ptr<CurlTransferLoop> loop_;
};

} // namespace Platform
