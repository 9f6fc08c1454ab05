#include "MacHostCore/Proxy/ClientConnection.hpp"

#include "Platform/AsciiCase.hpp"

#include <asio/experimental/as_tuple.hpp>

#include <array>
#include <utility>

namespace MacHostCore {

namespace {
constexpr auto tupled = asio::experimental::as_tuple(asio::use_awaitable);
// Output a slow client has not taken yet, beyond which relaying waits for it.
constexpr std::size_t writableLimit = 1024 * 1024;
bool announcesClose(const HttpResponseHead& head) {
    const auto connection = firstHeaderValue(head.headers, "Connection");
    return connection && Platform::equalsIgnoringCase(*connection, "close");
}

} // namespace

void ClientConnection::start(asio::ip::tcp::socket socket, std::shared_ptr<Handler> handler) {
    auto connection = std::make_shared<ClientConnection>(std::move(socket), std::move(handler));
    connection->output_.setOwner(connection);
    auto executor = connection->executor();
    asio::co_spawn(executor, connection->readLoop(connection), asio::detached);
}

ClientConnection::ClientConnection(asio::ip::tcp::socket socket, std::shared_ptr<Handler> handler)
    : socket_(std::move(socket)), handler_(std::move(handler)),
      parser_(HttpParser::Kind::request, *this), output_(socket_),
      resumed_(socket_.get_executor()) {
    resumed_.expires_at(asio::steady_timer::time_point::max());
}

ClientConnection::~ClientConnection() = default;

asio::awaitable<void> ClientConnection::readLoop(std::shared_ptr<ClientConnection>) {
    std::array<char, 16384> buffer;
    while (!closing_ && !closed_) {
        if (paused_) {
            co_await resumed_.async_wait(tupled);
            continue;
        }
        if (!held_.empty()) {
            const std::string input = std::exchange(held_, {});
            if (!parse(input)) {
                break;
            }
            continue;
        }
        auto [error, count] = co_await socket_.async_read_some(asio::buffer(buffer), tupled);
        if (error) {
            closeNow(); // the client left; a relay still running finds its writes dropped
            break;
        }
        if (!parse(std::string_view(buffer.data(), count))) {
            break;
        }
    }
}

bool ClientConnection::parse(std::string_view bytes) {
    const auto result = parser_.execute(bytes);
    switch (result.status) {
    case HttpParser::Status::ok:
        return true;
    case HttpParser::Status::paused:
        held_.assign(bytes.substr(result.consumed));
        return true;
    case HttpParser::Status::failed:
        failParse();
        return false;
    }
    return false;
}

void ClientConnection::failParse() {
    if (!answerStarted_) {
        output_.write("HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        output_.flush();
    }
    handler_->handleError(*this);
    close();
}

void ClientConnection::onRequestHead(HttpRequestHead&& head) {
    awaitingAnswer_ = true;
    answerStarted_ = false;
    requestKeepAlive_ = parser_.keepAlive();
    requestIsHead_ = head.method == "HEAD";
    handler_->handleHead(*this, std::move(head));
}

void ClientConnection::onResponseHead(HttpResponseHead&&) {
}

void ClientConnection::onBody(std::string_view bytes) {
    handler_->handleBody(*this, bytes);
}

bool ClientConnection::onEnd(HttpHeaders&&) {
    handler_->handleEnd(*this);
    if (closing_ || closed_) {
        return false;
    }
    if (awaitingAnswer_) {
        paused_ = true; // the next request waits until this answer's end is written
        return false;
    }
    return true;
}

void ClientConnection::writeHead(HttpResponseHead head) {
    if (closing_ || closed_) {
        return;
    }
    if (head.status >= 100 && head.status < 200 && head.status != 101) {
        output_.write(head.serialize()); // interim answer, the final head follows
        return;
    }
    answerFraming_ = prepareResponseFraming(head, requestIsHead_);
    answerStarted_ = true;
    if (announcesClose(head)) {
        requestKeepAlive_ = false; // the client was told this answer ends the connection
    }
    output_.write(head.serialize());
}

void ClientConnection::writeBody(std::string_view bytes) {
    if (closing_ || closed_) {
        return;
    }
    output_.write(framedBodyPart(answerFraming_, bytes));
}

void ClientConnection::writeEnd(const HttpHeaders& trailers) {
    if (closing_ || closed_) {
        return;
    }
    output_.write(framedBodyEnd(answerFraming_, trailers));
    answerStarted_ = false;
    awaitingAnswer_ = false;
    if (!requestKeepAlive_) {
        close();
        return;
    }
    if (paused_) {
        paused_ = false;
        parser_.resume();
        resumed_.cancel();
    }
}

asio::awaitable<void> ClientConnection::waitUntilWritable() {
    co_await output_.waitBelow(writableLimit);
}

void ClientConnection::close() {
    if (closing_ || closed_) {
        return;
    }
    closing_ = true;
    resumed_.cancel();
    output_.flush();
    output_.whenIdle([self = shared_from_this()] { self->closeNow(); });
}

void ClientConnection::closeNow() {
    if (closed_) {
        return;
    }
    closed_ = true;
    asio::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    resumed_.cancel();
}

} // namespace MacHostCore
