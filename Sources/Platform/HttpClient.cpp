#include "Platform/HttpClient.hpp"

#include "Platform/AsciiCase.hpp"
#include "Platform/CurlTransferLoop.hpp"

namespace Platform {

namespace {

// Body pieces waiting for the reader before the transfer pauses; libcurl hands over at most
// 16 KiB at a time, so a reader that falls behind holds back at most 128 KiB here.
constexpr std::size_t bodyPiecesAhead = 8;

} // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [field, value] : headers) {
        if (equalsIgnoringCase(field, name)) {
            return value;
        }
    }
    return std::nullopt;
}

asio::awaitable<std::string> HttpResponse::readAll() {
    std::string all;
    while (auto chunk = co_await body.next()) {
        all += *chunk;
    }
    co_return all;
}

HttpClient::HttpClient() : loop_(std::make_shared<CurlTransferLoop>()) {
}

HttpClient::~HttpClient() = default;

asio::awaitable<HttpResponse> HttpClient::send(HttpRequest request) {
    const auto id = loop_->newTransferId();
    auto [head, headSink] = AsyncStream<ReceivedResponseHead>::make();
    auto [body, bodySink] = AsyncStream<std::string>::make(
        [loop = std::weak_ptr<CurlTransferLoop>(loop_), id] {
            if (auto running = loop.lock()) {
                running->cancel(id);
            }
        },
        bodyPiecesAhead);
    loop_->start(id, std::move(request), std::move(headSink), std::move(bodySink));
    // Until it is returned, `body` ending here (a failure, or this wait cancelled) stops the
    // transfer.
    auto received = co_await head.next();
    if (!received) {
        throw HttpError(HttpError::Kind::transport, "the response ended before its head");
    }
    co_return HttpResponse{received->status, std::move(received->headers), std::move(body)};
}

} // namespace Platform
