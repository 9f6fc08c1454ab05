#include "MacHostCore/Proxy/UpstreamRelay.hpp"

#include "Platform/HttpReasonPhrase.hpp"
#include "Platform/WithTimeout.hpp"

#include <asio/experimental/as_tuple.hpp>

#include <cerrno>
#include <chrono>
#include <exception>
#include <poll.h>
#include <sys/socket.h>
#include <utility>

namespace MacHostCore {

namespace {
constexpr auto tupled = asio::experimental::as_tuple(asio::use_awaitable);
constexpr auto connectTimeout = std::chrono::seconds(10);
struct ConnectTimedOut : std::exception {};
constexpr std::string_view badGatewayBody = R"({"error":"ollama upstream unreachable"})";

asio::error_code lastError() {
    return {errno, asio::error::get_system_category()};
}

// What a finished connect left on the socket: no error when it is up.
asio::error_code connectResult(asio::ip::tcp::socket& socket) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return lastError();
    }
    return {error, asio::error::get_system_category()};
}

} // namespace

UpstreamRelay::UpstreamRelay(std::weak_ptr<ClientConnection> client,
                             asio::any_io_executor serverLoop,
                             std::function<void()> onResponseComplete, std::size_t requestBound)
    : client_(std::move(client)), serverLoop_(std::move(serverLoop)),
      onResponseComplete_(std::move(onResponseComplete)), requestBound_(requestBound),
      responder_(client_, onResponseComplete_),
      answerParser_(HttpParser::Kind::response, responder_), upstream_(serverLoop_),
      upstreamOutput_(upstream_, Platform::SocketWriteQueue::Completion::atOnce) {
}

UpstreamRelay::~UpstreamRelay() = default;

void UpstreamRelay::connect(const UpstreamAddress& upstream, HttpRequestHead initialHead) {
    upstreamOutput_.setOwner(weak_from_this());
    if (auto client = client_.lock()) {
        answerBuffer_ = client->relayBuffer();
    } else {
        answerBuffer_ = std::make_shared<ClientConnection::RelayBuffer>();
    }
    requestFraming_ = requestBodyFraming(initialHead);
    if (initialHead.method == "HEAD") {
        answerParser_.expectBodylessResponse();
    }
    std::string head;
    initialHead.appendTo(head);
    forward(std::move(head));
    // To an address the connect starts here; when it completes at once, the request goes out as
    // soon as the client's input is parsed, without a turn of the loop in between.
    std::optional<asio::error_code> started;
    if (upstream.address) {
        started = startConnect({*upstream.address, upstream.port});
        if (!*started) {
            connected_ = true;
            return;
        }
    }
    asio::co_spawn(
        serverLoop_,
        [self = shared_from_this(), host = upstream.host, port = upstream.port, started]() {
            return self->connectLater(host, port, started);
        },
        asio::detached);
}

void UpstreamRelay::forwardBody(std::string_view bytes) {
    std::string part;
    appendBodyPart(part, requestFraming_, bytes);
    forward(std::move(part));
}

void UpstreamRelay::forwardEnd() {
    std::string end;
    appendBodyEnd(end, requestFraming_);
    forward(std::move(end));
}

void UpstreamRelay::forward(std::string bytes) {
    if (failed_ || abandoned_ || bytes.empty()) {
        return;
    }
    upstreamOutput_.write(std::move(bytes));
    throttleClient();
}

void UpstreamRelay::flush() {
    if (!connected_ || failed_ || abandoned_ || upstreamOutput_.pendingBytes() == 0) {
        return;
    }
    if (sentBefore_ && !noDelay_) {
        // Parts after the first write must not wait for its acknowledgement. The first write
        // (the head and whatever came with it) goes out whole anyway: no call spent on it.
        asio::error_code ignored;
        upstream_.set_option(asio::ip::tcp::no_delay(true), ignored);
        noDelay_ = true;
    }
    sentBefore_ = true;
    upstreamOutput_.flush();
    if (!readingAnswer_) {
        // Only now: a read tried before the request went out would find nothing, for a call.
        readingAnswer_ = true;
        readAnswer();
    }
}

void UpstreamRelay::throttleClient() {
    if (clientHeld_ || upstreamOutput_.pendingBytes() < requestBound_) {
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
    upstreamOutput_.clear();
    closeUpstream();
}

void UpstreamRelay::closeUpstream() {
    asio::error_code ignored;
    upstream_.close(ignored);
}

asio::error_code UpstreamRelay::startConnect(const asio::ip::tcp::endpoint& endpoint) {
    asio::error_code error;
    upstream_.open(endpoint.protocol(), error);
    if (!error) {
        upstream_.non_blocking(true, error);
    }
    if (error) {
        return error;
    }
    if (::connect(upstream_.native_handle(), endpoint.data(), endpoint.size()) == 0) {
        return {};
    }
    if (errno != EINPROGRESS && errno != EINTR) {
        return lastError();
    }
    // On loopback the handshake has run inside connect(): a look, not a turn of the loop, tells
    // whether it is over.
    pollfd state{upstream_.native_handle(), POLLOUT, 0};
    if (::poll(&state, 1, 0) != 1) {
        return asio::error::in_progress;
    }
    if ((state.revents & (POLLERR | POLLHUP)) == 0) {
        return {};
    }
    const auto refused = connectResult(upstream_);
    return refused ? refused : asio::error::connection_reset;
}

asio::awaitable<void> UpstreamRelay::connectLater(std::string host, std::uint16_t port,
                                                  std::optional<asio::error_code> started) {
    const auto connectError = co_await finishConnect(host, port, started);
    if (abandoned_) {
        closeUpstream();
        co_return;
    }
    if (connectError) {
        failed_ = true;
        upstreamOutput_.clear(); // the request never goes out
        releaseClient();         // the rest of it is read and dropped
        respondBadGateway();
        co_return;
    }
    if (!upstream_.non_blocking()) {
        asio::error_code ignored;
        upstream_.non_blocking(true, ignored);
    }
    connected_ = true;
    flush();
    if (clientHeld_) {
        startReleaseWait();
    }
}

asio::awaitable<asio::error_code>
UpstreamRelay::finishConnect(const std::string& host, std::uint16_t port,
                             std::optional<asio::error_code> started) {
    if (started && *started != asio::error::in_progress) {
        co_return *started;
    }
    if (started) {
        auto connecting = waitForConnect(shared_from_this());
        co_return co_await withinConnectLimit(std::move(connecting));
    }
    asio::ip::tcp::resolver resolver(serverLoop_);
    auto [resolveError, endpoints] =
        co_await resolver.async_resolve(host, std::to_string(port), tupled);
    if (resolveError) {
        co_return resolveError;
    }
    auto connecting = connectToAny(shared_from_this(), std::move(endpoints));
    co_return co_await withinConnectLimit(std::move(connecting));
}

// The operations below hold the relay: one that outlives its time limit still finishes on it.
asio::awaitable<asio::error_code>
UpstreamRelay::waitForConnect(std::shared_ptr<UpstreamRelay> self) {
    auto [error] = co_await self->upstream_.async_wait(asio::socket_base::wait_write, tupled);
    co_return error ? error : connectResult(self->upstream_);
}

asio::awaitable<asio::error_code>
UpstreamRelay::connectToAny(std::shared_ptr<UpstreamRelay> self,
                            asio::ip::tcp::resolver::results_type endpoints) {
    auto [error, endpoint] = co_await asio::async_connect(self->upstream_, endpoints, tupled);
    co_return error;
}

asio::awaitable<asio::error_code>
UpstreamRelay::withinConnectLimit(asio::awaitable<asio::error_code> connecting) {
    try {
        co_return co_await Platform::withTimeout<ConnectTimedOut>(connectTimeout,
                                                                  std::move(connecting));
    } catch (const ConnectTimedOut&) {
        closeUpstream(); // ends the connect still under way
        co_return asio::error::timed_out;
    }
}

void UpstreamRelay::readAnswer() {
    upstream_.async_read_some(
        asio::buffer(*answerBuffer_),
        [self = shared_from_this()](const asio::error_code& error, std::size_t count) {
            self->onAnswerRead(error, count);
        });
}

void UpstreamRelay::onAnswerRead(const asio::error_code& error, std::size_t count) {
    if (error == asio::error::eof) {
        answerParser_.finish(); // ends an answer that runs until the close
    }
    const bool parsed =
        !error && answerParser_.execute(std::string_view(answerBuffer_->data(), count)).status !=
                      HttpParser::Status::failed;
    // Everything this read brought goes out now, in one write.
    auto client = client_.lock();
    if (client) {
        client->flush();
    }
    if (!parsed || responder_.responseComplete()) {
        endAnswer();
    } else if (client && !client->writable()) {
        // A client that does not take its answer holds the model server's back.
        asio::co_spawn(
            serverLoop_,
            [self = shared_from_this(), client]() -> asio::awaitable<void> {
                co_await client->waitUntilWritable();
                self->readAnswer();
            },
            asio::detached);
    } else {
        readAnswer();
    }
}

void UpstreamRelay::endAnswer() {
    if (abandoned_) {
        return; // closed already
    }
    if (responder_.responseComplete()) {
        resetUpstream();
        return;
    }
    closeUpstream();
    if (!responder_.answerStarted()) {
        // Nothing of an answer came: the client hears what it would for a refused connect.
        failed_ = true;
        releaseClient();
        respondBadGateway();
    } else if (auto client = client_.lock()) {
        client->close(); // the client can no longer get a whole answer
    }
}

// Once its answer is complete nothing more is wanted from the model server, and its connection is
// reset rather than closed. A closing handshake leaves the connection in TIME_WAIT on the side
// that closes first, tens of thousands of them at a few thousand requests a second, and costs
// more: a read for the model server's close, a handshake's segments, a TIME_WAIT to make.
void UpstreamRelay::resetUpstream() {
    asio::error_code ignored;
    upstream_.set_option(asio::socket_base::linger(true, 0), ignored);
    upstream_.close(ignored);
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
