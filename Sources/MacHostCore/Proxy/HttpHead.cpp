/*
 * Serializes HTTP request and response heads, looks up and removes header fields in any case, and
 * strips hop-by-hop fields, including the ones a Connection header names. prepareResponseFraming
 * picks how an answer's body is framed and adjusts its headers to match. appendBodyPart and
 * appendBodyEnd then write each body piece and the end in that framing.
 */
#include "MacHostCore/Proxy/HttpHead.hpp"

#include "Platform/AsciiCase.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace MacHostCore {

namespace {

void appendHeaders(std::string& out, const HeaderFields& headers) {
    for (const auto& [name, value] : headers) {
        out.append(name).append(": ").append(value).append("\r\n");
    }
}

// The header lines as sent, line ends included.
std::size_t headersSize(const HeaderFields& headers) {
    std::size_t size = 0;
    for (const auto& [name, value] : headers) {
        // Each line adds ": " and CRLF, four bytes beyond its name and value.
        size += name.size() + value.size() + 4;
    }
    return size;
}

template <typename Number>
void appendNumber(std::string& out, Number number, int base) {
    // 24 characters hold any 64-bit value, which needs at most 20 digits in base 10 and 16 in base
    // 16.
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), number, base).ptr;
    out.append(digits, end);
}

void appendVersion(std::string& out, unsigned major, unsigned minor) {
    out.append("HTTP/");
    appendNumber(out, major, 10);
    out.append(".");
    appendNumber(out, minor, 10);
}

bool isChunked(const HeaderFields& headers) {
    return std::any_of(headers.begin(), headers.end(), [](const HeaderField& h) {
        // "chunked" matches anywhere in the value, so "gzip, chunked" counts as chunked.
        return Platform::equalsIgnoringCase(h.name, "Transfer-Encoding") &&
               Platform::containsIgnoringCase(h.value, "chunked");
    });
}

constexpr std::string_view hopByHopFields[] = {"Connection", "Keep-Alive", "Proxy-Connection", "TE",
                                               "Upgrade"};
// A Connection header never names these away, so the length, the encoding and Host of a forwarded
// head stay in place.
constexpr std::string_view framingFields[] = {"Content-Length", "Transfer-Encoding", "Host"};

template <typename Names>
bool isOneOf(std::string_view name, const Names& names) {
    return std::any_of(std::begin(names), std::end(names),
                       [&](std::string_view n) { return Platform::equalsIgnoringCase(name, n); });
}

std::string_view trimmedWhitespace(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    // For example, "  a b\t" gives "a b"; a value of only spaces and tabs gives an empty view.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string lowercased(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), Platform::lowercasedAscii);
    return lower;
}

// A "Connection" value is a comma-separated list of names, with optional whitespace around each
// and empty elements allowed.
void addConnectionOptions(std::string_view value, ConnectionOptions& names) {
    for (;;) {
        const auto comma = value.find(',');
        const auto name = trimmedWhitespace(value.substr(0, comma));
        if (!name.empty() && !isOneOf(name, framingFields)) {
            // Stored lowercased so that isNamed compares exactly. For example, "close, X-Foo ,
            // ,Content-Length" adds "close" and "x-foo".
            names.insert(lowercased(name));
        }
        if (comma == std::string_view::npos) {
            return;
        }
        value.remove_prefix(comma + 1);
    }
}

// A set, not a list: a head can name many thousand fields, each field is looked up once.
bool isNamed(std::string_view name, const ConnectionOptions& names) {
    return !names.empty() && names.contains(lowercased(name));
}

} // namespace

std::optional<std::string_view> firstHeaderValue(const HeaderFields& headers,
                                                 std::string_view name) {
    for (const auto& header : headers) {
        if (Platform::equalsIgnoringCase(header.name, name)) {
            // Only the first field with the name counts; later duplicates are ignored.
            return header.value;
        }
    }
    return std::nullopt;
}

void removeHeaders(HeaderFields& headers, std::string_view name) {
    std::erase_if(headers,
                  [&](const HeaderField& h) { return Platform::equalsIgnoringCase(h.name, name); });
}

ConnectionOptions removeHopByHopFields(HeaderFields& headers,
                                       std::initializer_list<std::string_view> alsoRemoved) {
    ConnectionOptions named;
    for (const auto& header : headers) {
        // Names are gathered from every Connection field before anything is erased, since a named
        // field may come before its Connection field.
        if (Platform::equalsIgnoringCase(header.name, "Connection")) {
            addConnectionOptions(header.value, named);
        }
    }
    std::erase_if(headers, [&](const HeaderField& h) {
        return isOneOf(h.name, hopByHopFields) || isNamed(h.name, named) ||
               isOneOf(h.name, alsoRemoved);
    });
    // The names are returned for removeFieldsNamed, which strips the same names from another field
    // list.
    return named;
}

void removeFieldsNamed(HeaderFields& fields, const ConnectionOptions& names) {
    if (!names.empty()) {
        std::erase_if(fields, [&](const HeaderField& h) { return isNamed(h.name, names); });
    }
}

void HttpRequestHead::appendTo(std::string& out) const {
    // Room for all of it at once: the request line with its version, the lines, the empty line.
    out.reserve(out.size() + method.size() + target.size() + 12 + headersSize(headers) + 2);
    out.append(method).append(" ").append(target).append(" ");
    appendVersion(out, versionMajor, versionMinor);
    out.append("\r\n");
    appendHeaders(out, headers);
    out.append("\r\n");
}

void HttpResponseHead::appendTo(std::string& out) const {
    // Room for all of it at once: the status line, the lines, the empty line.
    out.reserve(out.size() + 15 + reason.size() + headersSize(headers) + 2);
    appendVersion(out, versionMajor, versionMinor);
    out.append(" ");
    appendNumber(out, status, 10);
    out.append(" ").append(reason).append("\r\n");
    appendHeaders(out, headers);
    out.append("\r\n");
}

BodyFraming requestBodyFraming(const HttpRequestHead& head) {
    // Chunked wins when Content-Length is present as well.
    if (isChunked(head.headers)) {
        return BodyFraming::chunked;
    }
    return firstHeaderValue(head.headers, "Content-Length") ? BodyFraming::sized
                                                            : BodyFraming::none;
}

BodyFraming prepareResponseFraming(HttpResponseHead& head, bool answersHeadRequest,
                                   bool clientReadsChunks) {
    // Answers to HEAD, 1xx answers, 204 and 304 get no body, whatever their headers say.
    if (answersHeadRequest || head.status < 200 || head.status == 204 || head.status == 304) {
        return BodyFraming::none;
    }
    if (isChunked(head.headers)) {
        if (clientReadsChunks) {
            return BodyFraming::chunked;
        }
        // A client that cannot read chunks loses the Transfer-Encoding field, and the body then
        // runs until the connection closes.
        removeHeaders(head.headers, "Transfer-Encoding");
        return BodyFraming::untilClose;
    }
    if (firstHeaderValue(head.headers, "Content-Length")) {
        return BodyFraming::sized;
    }
    // Without a length, a client that cannot read chunks reads until close, while any other client
    // gets chunks and an added Transfer-Encoding field.
    if (!clientReadsChunks) {
        return BodyFraming::untilClose;
    }
    head.headers.push_back({"Transfer-Encoding", "chunked"});
    return BodyFraming::chunked;
}

void appendBodyPart(std::string& out, BodyFraming framing, std::string_view bytes) {
    switch (framing) {
    case BodyFraming::none:
        return;
    case BodyFraming::sized:
    case BodyFraming::untilClose:
        out.append(bytes);
        return;
    case BodyFraming::chunked:
        if (bytes.empty()) {
            return; // an empty chunk would end the body
        }
        // For example, 300 bytes become "12c", CRLF, the bytes, CRLF.
        appendNumber(out, bytes.size(), 16);
        out.append("\r\n").append(bytes).append("\r\n");
        return;
    }
}

void appendBodyEnd(std::string& out, BodyFraming framing, const HeaderFields& trailers) {
    // Sized bodies end by their count and untilClose bodies by the close, so neither needs closing
    // bytes.
    if (framing != BodyFraming::chunked) {
        return;
    }
    // The zero-size chunk ends the body; the trailers and the empty line follow.
    out.append("0\r\n");
    appendHeaders(out, trailers);
    out.append("\r\n");
}

} // namespace MacHostCore
