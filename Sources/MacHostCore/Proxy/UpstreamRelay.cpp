#include "MacHostCore/Proxy/UpstreamRelay.hpp"

#include "MacHostCore/Proxy/HttpParser.hpp"
#include "MacHostCore/Proxy/UpstreamResponseHandler.hpp"
#include "Platform/HttpReasonPhrase.hpp"

#include <asio/experimental/as_tuple.hpp>

#include <array>
#include <chrono>
#include <tuple>
#include <utility>

namespace MacHostCore {

namespace {
constexpr auto tupled = asio::experimental::as_tuple(asio::use_awaitable);
constexpr auto connectTimeout = std::chrono::seconds(10);
// How long a model server that was asked to close after its answer gets to do so before the
// proxy closes first: the delay Go's HTTP server (the model server's) allows itself between its
// own half-close and close.
constexpr auto modelServerCloseGrace = std::chrono::milliseconds(500);
constexpr std::string_view badGatewayBody = R"({"error":"ollama upstream unreachable"})";
} // namespace

UpstreamRelay::UpstreamRelay(std::weak_ptr<ClientConnection> client,
                             asio::any_io_executor serverLoop,
                             std::function<void()> onResponseComplete, std::size_t requestBound)
    : client_(std::move(client)), serverLoop_(std::move(serverLoop)),
      onResponseComplete_(std::move(onResponseComplete)), requestBound_(requestBound),
      upstream_(serverLoop_), upstreamOutput_(upstream_) {
}

UpstreamRelay::~UpstreamRelay() = default;

void UpstreamRelay::connect(const std::string& host, std::uint16_t port,
                            HttpRequestHead initialHead) {
    upstreamOutput_.setOwner(weak_from_this());
    if (auto client = client_.lock()) {
        answerBuffer_ = client->relayBuffer();
    } else {
        answerBuffer_ = std::make_shared<ClientConnection::RelayBuffer>();
    }
    requestFraming_ = requestBodyFraming(initialHead);
    headRequest_ = initialHead.method == "HEAD";
    forward(initialHead.serialize());
    asio::co_spawn(
        serverLoop_, [self = shared_from_this(), host, port]() { return self->run(host, port); },
        asio::detached);
}

void UpstreamRelay::forwardBody(std::string_view bytes) {
    forward(framedBodyPart(requestFraming_, bytes));
}

void UpstreamRelay::forwardEnd() {
    forward(framedBodyEnd(requestFraming_));
}

void UpstreamRelay::forward(std::string bytes) {
    if (failed_ || abandoned_ || bytes.empty()) {
        return;
    }
    if (connected_) {
        if (!noDelay_) {
            // Parts after the first write must not wait for its acknowledgement. The first write
            // (the head and whatever came with it) goes out whole anyway: no call spent on it.
            asio::error_code ignored;
            upstream_.set_option(asio::ip::tcp::no_delay(true), ignored);
            noDelay_ = true;
        }
        upstreamOutput_.write(std::move(bytes));
        upstreamOutput_.flush();
    } else {
        pendingBytes_ += bytes.size();
        pendingParts_.push_back(std::move(bytes));
    }
    throttleClient();
}

void UpstreamRelay::throttleClient() {
    const std::size_t waiting = connected_ ? upstreamOutput_.pendingBytes() : pendingBytes_;
    if (clientHeld_ || waiting < requestBound_) {
        return;
    }
    auto client = client_.lock();
    if (!client) {
        return;
    }
    clientHeld_ = true;
    client->holdInput();
    if (connected_) {
        startReleaseWait();
    } // else run() starts the wait once connected
}

void UpstreamRelay::startReleaseWait() {
    asio::co_spawn(
        serverLoop_,
        [self = shared_from_this()]() -> asio::awaitable<void> {
            co_await self->upstreamOutput_.waitBelow(self->requestBound_);
            self->releaseClient();
        },
        asio::detached);
}

void UpstreamRelay::releaseClient() {
    if (!clientHeld_) {
        return;
    }
    clientHeld_ = false;
    if (auto client = client_.lock()) {
        client->releaseInput();
    }
}

void UpstreamRelay::abandon() {
    abandoned_ = true;
    pendingParts_.clear();
    closeUpstream();
}

void UpstreamRelay::closeUpstream() {
    asio::error_code ignored;
    upstream_.close(ignored);
}

asio::awaitable<void> UpstreamRelay::run(std::string host, std::uint16_t port) {
    const auto connectError = co_await connectUpstream(host, port);
    if (abandoned_) {
        closeUpstream();
        co_return;
    }
    if (connectError) {
        failed_ = true;
        pendingParts_.clear();
        releaseClient(); // the rest of the request is read and dropped
        respondBadGateway();
        co_return;
    }
    connected_ = true;
    for (auto& part : pendingParts_) {
        upstreamOutput_.write(std::move(part));
    }
    pendingParts_.clear();
    pendingBytes_ = 0;
    upstreamOutput_.flush();
    if (clientHeld_) {
        startReleaseWait();
    }
    co_await relayAnswer();
}

asio::awaitable<asio::error_code> UpstreamRelay::connectUpstream(const std::string& host,
                                                                 std::uint16_t port) {
    std::vector<asio::ip::tcp::endpoint> endpoints;
    asio::error_code error;
    const auto address = asio::ip::make_address(host, error);
    if (!error) {
        endpoints.emplace_back(address, port);
    } else {
        asio::ip::tcp::resolver resolver(serverLoop_);
        auto [resolveError, results] =
            co_await resolver.async_resolve(host, std::to_string(port), tupled);
        if (resolveError) {
            co_return resolveError;
        }
        for (const auto& entry : results) {
            endpoints.push_back(entry.endpoint());
        }
    }

    asio::steady_timer timeout(serverLoop_, connectTimeout);
    timeout.async_wait([self = shared_from_this()](const asio::error_code& expired) {
        if (!expired) {
            self->closeUpstream();
        }
    });
    asio::error_code connectError;
    if (endpoints.size() == 1) {
        std::tie(connectError) = co_await upstream_.async_connect(endpoints.front(), tupled);
    } else {
        std::tie(connectError, std::ignore) =
            co_await asio::async_connect(upstream_, endpoints, tupled);
    }
    timeout.cancel();
    co_return connectError;
}

asio::awaitable<void> UpstreamRelay::relayAnswer() {
    UpstreamResponseHandler responder(client_, onResponseComplete_);
    HttpParser parser(HttpParser::Kind::response, responder);
    if (headRequest_) {
        parser.expectBodylessResponse();
    }
    auto& buffer = *answerBuffer_;
    while (!responder.responseComplete()) {
        auto [error, count] = co_await upstream_.async_read_some(asio::buffer(buffer), tupled);
        if (error) {
            if (error == asio::error::eof) {
                parser.finish(); // ends an answer that runs until the close
            }
            if (auto client = client_.lock()) {
                client->flush();
            }
            break;
        }
        const auto parsed = parser.execute(std::string_view(buffer.data(), count));
        // Everything this read brought goes out now, in one write.
        auto client = client_.lock();
        if (client) {
            client->flush();
        }
        if (parsed.status == HttpParser::Status::failed) {
            break;
        }
        if (client && !responder.responseComplete()) {
            co_await client->waitUntilWritable();
        }
    }
    if (responder.responseComplete() && !abandoned_) {
        co_await awaitModelServerClose();
    }
    closeUpstream();
    if (abandoned_ || responder.responseComplete()) {
        co_return;
    }
    if (!responder.answerStarted()) {
        // Nothing of an answer came: the client hears what it would for a refused connect.
        failed_ = true;
        releaseClient();
        respondBadGateway();
    } else if (auto client = client_.lock()) {
        client->close(); // the client can no longer get a whole answer
    }
}

// The side that closes first keeps the connection's TIME_WAIT state. Left to the proxy, that
// state piles up here by the ten thousand, and every connect() has to search past it for a free
// local port; the model server closes first when asked, so the proxy waits for that. The client
// has its answer already and goes on meanwhile.
asio::awaitable<void> UpstreamRelay::awaitModelServerClose() {
    // Not the answer buffer: the client's next request may be relayed with it meanwhile.
    std::array<char, 512> buffer;
    asio::steady_timer grace(serverLoop_, modelServerCloseGrace);
    grace.async_wait([self = shared_from_this()](const asio::error_code& error) {
        if (!error) {
            self->closeUpstream();
        }
    });
    for (;;) {
        // Anything after the answer's end is dropped.
        auto [readError, count] = co_await upstream_.async_read_some(asio::buffer(buffer), tupled);
        if (readError) {
            break;
        }
    }
    grace.cancel();
}

void UpstreamRelay::respondBadGateway() {
    onResponseComplete_();
    auto client = client_.lock();
    if (!client) {
        return;
    }
    HttpResponseHead head;
    head.status = 502;
    head.reason = Platform::reasonPhrase(502);
    head.headers = {{"Content-Type", "application/json"},
                    {"Content-Length", std::to_string(badGatewayBody.size())}};
    client->writeHead(std::move(head));
    client->writeBody(badGatewayBody);
    client->writeEnd();
    client->flush();
}

} // namespace MacHostCore
