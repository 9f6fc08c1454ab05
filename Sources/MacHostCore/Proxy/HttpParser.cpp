/*
 * Turns llhttp callbacks into message parts for a Listener. Span callbacks append the method,
 * target, reason and header lines to member buffers and count head bytes and lines against the
 * limits. onHeadersComplete moves these into a head object for the listener, body spans pass
 * straight through, and onMessageComplete hands over the trailers. execute() feeds one input and
 * maps llhttp's stop states onto Result; after a pause the caller must resume() and hand in the
 * unconsumed rest. expectBodyless_ carries over from one response to the next until a final answer
 * clears it.
 */
#include "MacHostCore/Proxy/HttpParser.hpp"

#include <utility>

namespace MacHostCore {

namespace {
// Shared by addHeadBytes and errorReason, so the reason reads the same whether llhttp or execute()
// caught the overflow.
constexpr const char* headTooLarge = "head too large";
} // namespace

HttpParser::HttpParser(Kind kind, Listener& listener, std::size_t maxHeadSize,
                       std::size_t maxHeaderLines)
    : kind_(kind), listener_(listener), maxHeadSize_(maxHeadSize), maxHeaderLines_(maxHeaderLines) {
    llhttp_settings_init(&settings_);
    // Resets the per-message counters and buffers. expectBodyless_ is left alone because it is set
    // for a response that has not begun yet.
    settings_.on_message_begin = [](llhttp_t* p) {
        auto& s = self(p);
        s.headSize_ = 0;
        s.headerLines_ = 0;
        s.countedTo_ = nullptr;
        s.inHead_ = true;
        s.inField_ = false;
        s.informational_ = false;
        s.method_.clear();
        s.target_.clear();
        s.reason_.clear();
        s.headers_.clear();
        // Room for a usual head at once, rather than growing line by line: the last head's
        // lines were handed over with their storage.
        s.headers_.reserve(16);
        s.trailers_.clear();
        return 0;
    };
    settings_.on_method = [](llhttp_t* p, const char* at, std::size_t n) {
        self(p).method_.append(at, n);
        return self(p).addHeadBytes(at, n);
    };
    settings_.on_url = [](llhttp_t* p, const char* at, std::size_t n) {
        self(p).target_.append(at, n);
        return self(p).addHeadBytes(at, n);
    };
    settings_.on_status = [](llhttp_t* p, const char* at, std::size_t n) {
        self(p).reason_.append(at, n);
        return self(p).addHeadBytes(at, n);
    };
    // llhttp may deliver one name in several spans, so a new line opens only when the previous
    // callback was a value or this is the first field; inField_ marks a name in progress. Lines
    // after the head go to trailers_.
    settings_.on_header_field = [](llhttp_t* p, const char* at, std::size_t n) {
        auto& s = self(p);
        auto& lines = s.inHead_ ? s.headers_ : s.trailers_;
        if (!s.inField_) {
            if (const int error = s.addHeaderLine()) {
                return error;
            }
            lines.emplace_back();
            s.inField_ = true;
        }
        lines.back().name.append(at, n);
        return s.addHeadBytes(at, n);
    };
    // Clearing inField_ lets the next name span open a new line, while a value split over spans
    // still appends to the same line.
    settings_.on_header_value = [](llhttp_t* p, const char* at, std::size_t n) {
        auto& s = self(p);
        auto& lines = s.inHead_ ? s.headers_ : s.trailers_;
        s.inField_ = false;
        lines.back().value.append(at, n);
        return s.addHeadBytes(at, n);
    };
    settings_.on_headers_complete = [](llhttp_t* p) { return self(p).onHeadersComplete(); };
    settings_.on_body = [](llhttp_t* p, const char* at, std::size_t n) {
        self(p).listener_.onBody(std::string_view(at, n));
        return 0;
    };
    settings_.on_message_complete = [](llhttp_t* p) { return self(p).onMessageComplete(); };
    llhttp_init(&parser_, kind == Kind::request ? HTTP_REQUEST : HTTP_RESPONSE, &settings_);
    parser_.data = this;
}

HttpParser& HttpParser::self(llhttp_t* parser) {
    return *static_cast<HttpParser*>(parser->data);
}

// Counts from where the last span ended, so separators and line ends between spans are included.
// Example: on "GET / HTTP/1.1" in one input, "GET" counts 3, and "/" at offset 4 counts from
// offset 3 to 5, making 5.
int HttpParser::addHeadBytes(const char* at, std::size_t count) {
    const char* from = countedTo_ != nullptr ? countedTo_ : at;
    headSize_ += static_cast<std::size_t>(at + count - from);
    countedTo_ = at + count;
    if (headSize_ > maxHeadSize_) {
        llhttp_set_error_reason(&parser_, headTooLarge);
        return HPE_USER;
    }
    return 0;
}

int HttpParser::addHeaderLine() {
    if (++headerLines_ > maxHeaderLines_) {
        llhttp_set_error_reason(&parser_, "too many header lines");
        return HPE_USER;
    }
    return 0;
}

int HttpParser::onHeadersComplete() {
    inHead_ = false;
    inField_ = false;
    countedTo_ = nullptr; // trailers are counted from their first line
    if (kind_ == Kind::request) {
        HttpRequestHead head;
        head.method = llhttp_method_name(static_cast<llhttp_method_t>(parser_.method));
        head.target = std::move(target_);
        head.versionMajor = parser_.http_major;
        head.versionMinor = parser_.http_minor;
        head.headers = std::move(headers_);
        listener_.onRequestHead(std::move(head));
        return 0;
    }
    HttpResponseHead head;
    head.versionMajor = parser_.http_major;
    head.versionMinor = parser_.http_minor;
    head.status = parser_.status_code;
    head.reason = std::move(reason_);
    head.headers = std::move(headers_);
    // A 1xx answer other than 101 completes without reaching onEnd, and the parser then reads the
    // final answer. Example: a 100 sent to a HEAD request keeps expectBodyless_ set for the 200
    // that follows.
    informational_ = head.status >= 100 && head.status < 200 && head.status != 101;
    // 204 and 304 answers end with their head, whatever length they state.
    const bool bodyless =
        informational_ || expectBodyless_ || head.status == 204 || head.status == 304;
    if (!informational_) {
        expectBodyless_ = false;
    }
    listener_.onResponseHead(std::move(head));
    // Returning 1 tells llhttp the message has no body, so it completes right after the head.
    return bodyless ? 1 : 0;
}

int HttpParser::onMessageComplete() {
    if (informational_) {
        return 0; // an interim answer; the real one follows
    }
    return listener_.onEnd(std::move(trailers_)) ? 0 : HPE_PAUSED;
}

HttpParser::Result HttpParser::execute(std::string_view data) {
    // A head that goes on from the last input counts from this input's first byte.
    countedTo_ = inHead_ ? data.data() : nullptr;
    const llhttp_errno_t error = llhttp_execute(&parser_, data.data(), data.size());
    switch (error) {
    case HPE_OK:
        // llhttp reports no span for bytes after the last one, such as a line end before the next
        // name, so they are counted here. This failure sets no llhttp error; errorReason() detects
        // it from the count.
        if (inHead_) {
            // Whitespace after the last span belongs to the head too.
            const char* end = data.data() + data.size();
            headSize_ += static_cast<std::size_t>(end - (countedTo_ ? countedTo_ : data.data()));
            if (headSize_ > maxHeadSize_) {
                return {Status::failed, 0};
            }
        }
        return {Status::ok, data.size()};
    case HPE_PAUSED: {
        const auto consumed =
            static_cast<std::size_t>(llhttp_get_error_pos(&parser_) - data.data());
        return {Status::paused, consumed};
    }
    case HPE_PAUSED_UPGRADE: {
        // No protocol upgrades: what follows is parsed as HTTP again.
        const auto consumed =
            static_cast<std::size_t>(llhttp_get_error_pos(&parser_) - data.data());
        llhttp_resume_after_upgrade(&parser_);
        // Parses the rest of the same input and adds the bytes before the upgrade point to its
        // count.
        auto rest = execute(data.substr(consumed));
        rest.consumed += consumed;
        return rest;
    }
    default:
        return {Status::failed, 0};
    }
}

void HttpParser::resume() {
    llhttp_resume(&parser_);
}

bool HttpParser::finish() {
    return llhttp_finish(&parser_) == HPE_OK;
}

bool HttpParser::keepAlive() const {
    return llhttp_should_keep_alive(&parser_) != 0;
}

std::string HttpParser::errorReason() const {
    const char* reason = llhttp_get_error_reason(&parser_);
    // A head overflow found by execute() leaves llhttp without an error reason, so this case is
    // checked first.
    if (inHead_ && headSize_ > maxHeadSize_) {
        return headTooLarge;
    }
    return reason != nullptr ? reason : llhttp_errno_name(llhttp_get_errno(&parser_));
}

} // namespace MacHostCore
