#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Fixtures {

// Header lines in the order they came.
using HeaderLines = std::vector<std::pair<std::string, std::string>>;

// The first value of header `name` (matched without regard to case) and how often it comes.
std::optional<std::string> firstHeaderValue(const HeaderLines& headers, std::string_view name);
std::size_t headerCount(const HeaderLines& headers, std::string_view name);

// One HTTP/1.x message, as far as it has been read.
struct HttpMessage {
    std::string method; // a request's
    std::string target;
    int status = 0; // a response's
    std::string reason;
    std::string version; // "HTTP/1.1"
    HeaderLines headers;
    std::string body;                   // de-chunked
    std::vector<std::string> bodyParts; // the body as it was read, one entry per piece
};

// Reads the HTTP/1.x messages that arrive on one connection (llhttp does the parsing), for test
// fixtures on either end of it.
class HttpMessageReader {
public:
    enum class Kind { requests, responses };
    struct Events {
        // Once a message's head is read; true when no body follows it (an answer to HEAD).
        std::function<bool(const HttpMessage&)> headRead = [](const HttpMessage&) { return false; };
        // Once a whole message is read; whether the connection may carry another.
        std::function<void(HttpMessage, bool keepAlive)> messageRead;
    };

    HttpMessageReader(Kind kind, Events events);
    ~HttpMessageReader();
    HttpMessageReader(const HttpMessageReader&) = delete;
    HttpMessageReader& operator=(const HttpMessageReader&) = delete;

    // Reads the next bytes of the connection; false (with errorReason()) when they are not HTTP.
    bool read(std::string_view bytes);
    // The connection ended: true when that ends the message under way (a body read to the end).
    bool readEnd();
    const char* errorReason() const;

    // The message under way, and whether its head has been read.
    const HttpMessage& current() const { return current_; }
    bool headRead() const { return headRead_; }

private:
    struct Parser;

    Events events_;
    HttpMessage current_;
    bool inField_ = false;
    bool headRead_ = false;
    std::unique_ptr<Parser> parser_;
};

} // namespace Fixtures
