#include "HttpTestClient.hpp"

#include <asio.hpp>
#include <llhttp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <deque>
#include <stdexcept>

namespace Fixtures {

using asio::ip::tcp;

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [field, value] : headers) {
        if (equalsIgnoringCase(field, name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::size_t HttpResponse::headerCount(std::string_view name) const {
    return static_cast<std::size_t>(
        std::count_if(headers.begin(), headers.end(),
                      [&](const auto& h) { return equalsIgnoringCase(h.first, name); }));
}

std::string httpRequest(std::string_view method, std::string_view target,
                        const std::vector<std::pair<std::string, std::string>>& headers,
                        std::string_view body) {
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
    Impl(std::uint16_t port, std::chrono::milliseconds timeout) : timeout_(timeout) {
        socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        socket_.set_option(tcp::no_delay(true));
        llhttp_settings_init(&settings_);
        settings_.on_status = [](llhttp_t* p, const char* at, std::size_t n) {
            self(p).current_.reason.append(at, n);
            return 0;
        };
        settings_.on_header_field = [](llhttp_t* p, const char* at, std::size_t n) {
            auto& c = self(p);
            if (!c.inField_) {
                c.current_.headers.emplace_back();
                c.inField_ = true;
            }
            c.current_.headers.back().first.append(at, n);
            return 0;
        };
        settings_.on_header_value = [](llhttp_t* p, const char* at, std::size_t n) {
            auto& c = self(p);
            c.inField_ = false;
            c.current_.headers.back().second.append(at, n);
            return 0;
        };
        settings_.on_headers_complete = [](llhttp_t* p) {
            auto& c = self(p);
            c.current_.status = p->status_code;
            c.current_.version =
                "HTTP/" + std::to_string(p->http_major) + "." + std::to_string(p->http_minor);
            c.headSeen_ = true;
            if (c.expectHead_ && p->status_code >= 200) {
                c.expectHead_ = false;
                return 1;
            }
            return 0;
        };
        settings_.on_body = [](llhttp_t* p, const char* at, std::size_t n) {
            auto& c = self(p);
            c.current_.body.append(at, n);
            c.current_.bodyParts.emplace_back(at, n);
            return 0;
        };
        settings_.on_message_complete = [](llhttp_t* p) {
            auto& c = self(p);
            c.current_.complete = true;
            c.completed_.push_back(std::move(c.current_));
            c.current_ = {};
            c.headSeen_ = false;
            c.inField_ = false;
            return 0;
        };
        llhttp_init(&parser_, HTTP_RESPONSE, &settings_);
        parser_.data = this;
    }

    void send(std::string_view bytes) { asio::write(socket_, asio::buffer(bytes)); }

    HttpResponse readResponse() {
        while (completed_.empty()) {
            readAndParse();
        }
        HttpResponse response = std::move(completed_.front());
        completed_.pop_front();
        return response;
    }

    HttpResponse readUntil(const std::function<bool(const HttpResponse&)>& done) {
        for (;;) {
            if (!completed_.empty()) {
                if (done(completed_.front())) {
                    return completed_.front();
                }
                throw std::runtime_error("response completed before the awaited part arrived");
            }
            if (headSeen_ && done(current_)) {
                return current_;
            }
            readAndParse();
        }
    }

    void expectHeadResponse() { expectHead_ = true; }

    bool waitForClose() {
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
    static Impl& self(llhttp_t* parser) { return *static_cast<Impl*>(parser->data); }

    std::pair<asio::error_code, std::size_t> readSome() {
        std::optional<std::pair<asio::error_code, std::size_t>> result;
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
            if (llhttp_message_needs_eof(&parser_) != 0 && llhttp_finish(&parser_) == HPE_OK) {
                return;
            }
            throw std::runtime_error("connection ended before the response was complete: " +
                                     error.message());
        }
        parse(n);
    }

    void parse(std::size_t n) {
        if (llhttp_execute(&parser_, buffer_.data(), n) != HPE_OK) {
            throw std::runtime_error(std::string("malformed response: ") +
                                     llhttp_get_error_reason(&parser_));
        }
    }

    std::chrono::milliseconds timeout_;
    asio::io_context io_;
    tcp::socket socket_{io_};
    std::array<char, 65536> buffer_{};
    llhttp_settings_t settings_{};
    llhttp_t parser_{};
    HttpResponse current_;
    bool inField_ = false;
    bool headSeen_ = false;
    bool expectHead_ = false;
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
