/*
 * Gives tests a blocking HTTP/1.1 client on one loopback connection, with HttpTestClient
 * forwarding each call to its Impl. Received bytes go into an HttpMessageReader whose callbacks
 * queue each finished response in completed_. readResponse takes from that queue, and readUntil
 * can also look at a response that is still arriving. Each socket read runs the io_context for at
 * most the time-out, and a read that runs out of time is cancelled.
 */
#include "HttpTestClient.hpp"

#include "HttpMessageReader.hpp"

#include <asio.hpp>

#include <algorithm>
#include <array>
#include <deque>
#include <stdexcept>

namespace Fixtures {

using asio::ip::tcp;

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    return firstHeaderValue(headers, name);
}

std::size_t HttpResponse::headerCount(std::string_view name) const {
    return Fixtures::headerCount(headers, name);
}

std::string httpRequest(std::string_view method, std::string_view target,
                        const std::vector<std::pair<std::string, std::string>>& headers,
                        std::string_view body) {
    // Headers go out in the given order. Content-Length is added only for a non-empty body, so a
    // caller who also passes that header sends it twice.
    std::string request = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
    for (const auto& [name, value] : headers) {
        request += name + ": " + value + "\r\n";
    }
    if (!body.empty()) {
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    request += "\r\n";
    request += body;
    return request;
}

class HttpTestClient::Impl {
public:
    // A true result from headRead tells the reader that no body follows the head. Each finished
    // message is marked complete and queued, which keeps pipelined responses in arrival order.
    Impl(std::uint16_t port, std::chrono::milliseconds timeout)
        : timeout_(timeout),
          reader_(HttpMessageReader::Kind::responses,
                  {.headRead = [this](const HttpMessage& head) { return skipsBody(head); },
                   .messageRead =
                       [this](HttpMessage message, bool) {
                           auto response = responseOf(std::move(message));
                           response.complete = true;
                           completed_.push_back(std::move(response));
                       }}) {
        // The connect blocks, and on failure the error reaches the caller as an exception from the
        // constructor. With no_delay, small requests are sent at once instead of being held back.
        socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        socket_.set_option(tcp::no_delay(true));
    }

    void send(std::string_view bytes) { asio::write(socket_, asio::buffer(bytes)); }

    HttpResponse readResponse() {
        // Any responses queued beyond the first one stay queued for later calls.
        while (completed_.empty()) {
            readAndParse();
        }
        HttpResponse response = std::move(completed_.front());
        completed_.pop_front();
        return response;
    }

    // The response found is copied, not removed. A readResponse call after a match on a finished
    // response therefore returns that same response again.
    HttpResponse readUntil(const std::function<bool(const HttpResponse&)>& done) {
        for (;;) {
            if (!completed_.empty()) {
                if (done(completed_.front())) {
                    return completed_.front();
                }
                throw std::runtime_error("response completed before the awaited part arrived");
            }
            if (reader_.headRead()) {
                // Partial responses keep complete false, and their body holds only what has
                // arrived so far.
                auto soFar = responseOf(reader_.current());
                if (done(soFar)) {
                    return soFar;
                }
            }
            readAndParse();
        }
    }

    void expectHeadResponse() { expectHead_ = true; }

    bool waitForClose() {
        // A time-out also returns false here, because timed_out is neither eof nor
        // connection_reset.
        auto [error, n] = readSome();
        if (!error) {
            parse(n);
            return false;
        }
        return error == asio::error::eof || error == asio::error::connection_reset;
    }

    void close() {
        asio::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

private:
    static HttpResponse responseOf(HttpMessage message) {
        return {std::move(message.version), message.status,          std::move(message.reason),
                std::move(message.headers), std::move(message.body), std::move(message.bodyParts)};
    }

    // The answer to a HEAD request has a head only.
    bool skipsBody(const HttpMessage& head) {
        // Interim responses below 200 leave the flag set for the final response. Clearing the flag
        // makes only one response skip its body.
        if (expectHead_ && head.status >= 200) {
            expectHead_ = false;
            return true;
        }
        return false;
    }

    std::pair<asio::error_code, std::size_t> readSome() {
        std::optional<std::pair<asio::error_code, std::size_t>> result;
        // The handler writes to a local by reference. After a time-out, cancel and run therefore
        // let the aborted handler finish before this frame returns.
        socket_.async_read_some(asio::buffer(buffer_), [&](asio::error_code error, std::size_t n) {
            result.emplace(error, n);
        });
        io_.restart();
        io_.run_for(timeout_);
        if (!result) {
            socket_.cancel();
            io_.restart();
            io_.run();
            return {asio::error::timed_out, 0};
        }
        return *result;
    }

    void readAndParse() {
        auto [error, n] = readSome();
        if (error == asio::error::timed_out) {
            throw std::runtime_error("timed out waiting for the response");
        }
        if (error) {
            // When the connection closes, readEnd lets the reader finish a response whose body
            // ends with the close. That response is queued by the message callback.
            if (reader_.readEnd()) {
                return;
            }
            throw std::runtime_error("connection ended before the response was complete: " +
                                     error.message());
        }
        parse(n);
    }

    void parse(std::size_t n) {
        // A false result means the reader rejected the bytes, and errorReason says why.
        if (!reader_.read({buffer_.data(), n})) {
            throw std::runtime_error(std::string("malformed response: ") + reader_.errorReason());
        }
    }

    std::chrono::milliseconds timeout_;
    asio::io_context io_;
    tcp::socket socket_{io_};
    // No single read returns more than these 65536 bytes.
    std::array<char, 65536> buffer_{};
    bool expectHead_ = false;
    HttpMessageReader reader_;
    std::deque<HttpResponse> completed_;
};

HttpTestClient::HttpTestClient(std::uint16_t port, std::chrono::milliseconds timeout)
    : impl_(std::make_unique<Impl>(port, timeout)) {
}

HttpTestClient::~HttpTestClient() = default;

void HttpTestClient::send(std::string_view bytes) {
    impl_->send(bytes);
}

HttpResponse HttpTestClient::readResponse() {
    return impl_->readResponse();
}

HttpResponse HttpTestClient::readUntil(const std::function<bool(const HttpResponse&)>& done) {
    return impl_->readUntil(done);
}

void HttpTestClient::expectHeadResponse() {
    impl_->expectHeadResponse();
}

bool HttpTestClient::waitForClose() {
    return impl_->waitForClose();
}

void HttpTestClient::close() {
    impl_->close();
}

} // namespace Fixtures
