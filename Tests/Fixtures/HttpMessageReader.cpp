/*
 * Adapts llhttp's callbacks into whole HttpMessage values. The parser's data pointer leads each
 * callback back to this reader. The callbacks append pieces into current_ as they arrive, report
 * the head through events_.headRead, and hand the finished message to events_.messageRead before
 * resetting for the next message on the connection. read feeds bytes in, and readEnd tells the
 * parser that the connection has closed.
 */
#include "HttpMessageReader.hpp"

#include "Platform/AsciiCase.hpp"

#include <llhttp.h>

#include <algorithm>

namespace Fixtures {

// Scans in arrival order and returns the first case-insensitive match. Returns nullopt when the
// header is absent or the list is empty.
std::optional<std::string> firstHeaderValue(const HeaderLines& headers, std::string_view name) {
    for (const auto& [field, value] : headers) {
        if (Platform::equalsIgnoringCase(field, name)) {
            return value;
        }
    }
    return std::nullopt;
}

// Counts every case-insensitive match, so a header sent twice gives 2.
std::size_t headerCount(const HeaderLines& headers, std::string_view name) {
    return static_cast<std::size_t>(
        std::count_if(headers.begin(), headers.end(),
                      [&](const auto& h) { return Platform::equalsIgnoringCase(h.first, name); }));
}

// The settings live next to the state on the heap because llhttp_init keeps a pointer to the
// settings, which must stay valid as long as the state.
struct HttpMessageReader::Parser {
    llhttp_settings_t settings{};
    llhttp_t state{};
};

namespace {

// Only valid once the constructor has set data to this.
HttpMessageReader& readerOf(llhttp_t* parser) {
    return *static_cast<HttpMessageReader*>(parser->data);
}

} // namespace

HttpMessageReader::HttpMessageReader(Kind kind, Events events)
    : events_(std::move(events)), parser_(std::make_unique<Parser>()) {
    auto& settings = parser_->settings;
    llhttp_settings_init(&settings);
    // One URL can arrive split across several read() calls, so each piece is appended.
    settings.on_url = [](llhttp_t* p, const char* at, std::size_t n) {
        readerOf(p).current_.target.append(at, n);
        return 0;
    };
    settings.on_status = [](llhttp_t* p, const char* at, std::size_t n) {
        readerOf(p).current_.reason.append(at, n);
        return 0;
    };
    // A field callback that follows a value starts a new pair. Otherwise the piece continues the
    // current name, so "Ho" then "st" builds "Host".
    settings.on_header_field = [](llhttp_t* p, const char* at, std::size_t n) {
        auto& reader = readerOf(p);
        if (!reader.inField_) {
            reader.current_.headers.emplace_back();
            reader.inField_ = true;
        }
        reader.current_.headers.back().first.append(at, n);
        return 0;
    };
    // Clearing inField_ makes the next field piece open a new pair. back() exists because a field
    // always precedes its value.
    settings.on_header_value = [](llhttp_t* p, const char* at, std::size_t n) {
        auto& reader = readerOf(p);
        reader.inField_ = false;
        reader.current_.headers.back().second.append(at, n);
        return 0;
    };
    settings.on_headers_complete = [](llhttp_t* p) {
        auto& reader = readerOf(p);
        auto& message = reader.current_;
        if (p->type == HTTP_REQUEST) {
            message.method = llhttp_method_name(static_cast<llhttp_method_t>(p->method));
        } else {
            message.status = p->status_code;
        }
        message.version =
            "HTTP/" + std::to_string(p->http_major) + "." + std::to_string(p->http_minor);
        reader.headRead_ = true;
        // 1: no body follows; 204 and 304 answers have none, whatever length they state.
        const bool bodyless =
            p->type == HTTP_RESPONSE && (p->status_code == 204 || p->status_code == 304);
        // Returning 1 tells llhttp that no body follows. headRead is called for every head,
        // including 204 and 304 answers.
        return reader.events_.headRead(message) || bodyless ? 1 : 0;
    };
    settings.on_body = [](llhttp_t* p, const char* at, std::size_t n) {
        auto& message = readerOf(p).current_;
        message.body.append(at, n);
        message.bodyParts.emplace_back(at, n);
        return 0;
    };
    settings.on_message_complete = [](llhttp_t* p) {
        auto& reader = readerOf(p);
        // The exchange leaves current_ empty for the next message before the callback runs. The
        // flags are reset for the same reason.
        auto message = std::exchange(reader.current_, {});
        reader.inField_ = false;
        reader.headRead_ = false;
        reader.events_.messageRead(std::move(message), llhttp_should_keep_alive(p) != 0);
        return 0;
    };
    llhttp_init(&parser_->state, kind == Kind::requests ? HTTP_REQUEST : HTTP_RESPONSE,
                &parser_->settings);
    // Set after llhttp_init, which initialises the whole state.
    parser_->state.data = this;
}

HttpMessageReader::~HttpMessageReader() = default;

bool HttpMessageReader::read(std::string_view bytes) {
    return llhttp_execute(&parser_->state, bytes.data(), bytes.size()) == HPE_OK;
}

// Only a message whose body runs until the connection closes can end here. In every other case the
// result is false, including when no message is under way.
bool HttpMessageReader::readEnd() {
    return llhttp_message_needs_eof(&parser_->state) != 0 &&
           llhttp_finish(&parser_->state) == HPE_OK;
}

const char* HttpMessageReader::errorReason() const {
    return llhttp_get_error_reason(&parser_->state);
}

} // namespace Fixtures
