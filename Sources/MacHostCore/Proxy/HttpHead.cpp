#include "MacHostCore/Proxy/HttpHead.hpp"

#include "Platform/AsciiCase.hpp"

#include <algorithm>
#include <cstdio>

namespace MacHostCore {

namespace {

void appendHeaders(std::string& out, const HttpHeaders& headers) {
    for (const auto& [name, value] : headers) {
        out.append(name).append(": ").append(value).append("\r\n");
    }
}

std::string version(unsigned major, unsigned minor) {
    return "HTTP/" + std::to_string(major) + "." + std::to_string(minor);
}

bool isChunked(const HttpHeaders& headers) {
    return std::any_of(headers.begin(), headers.end(), [](const HttpHeader& h) {
        return Platform::equalsIgnoringCase(h.name, "Transfer-Encoding") &&
               Platform::containsIgnoringCase(h.value, "chunked");
    });
}

constexpr std::string_view hopByHopFields[] = {"Connection", "Keep-Alive", "Proxy-Connection",
                                               "TE", "Upgrade"};
constexpr std::string_view framingFields[] = {"Content-Length", "Transfer-Encoding", "Host"};

template <std::size_t count>
bool isOneOf(std::string_view name, const std::string_view (&names)[count]) {
    return std::any_of(std::begin(names), std::end(names),
                       [&](std::string_view n) { return Platform::equalsIgnoringCase(name, n); });
}

std::string_view trimmedWhitespace(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A "Connection" value is a comma-separated list of names, with optional whitespace around each
// and empty elements allowed.
void appendConnectionOptions(std::string_view value, std::vector<std::string>& names) {
    for (;;) {
        const auto comma = value.find(',');
        const auto name = trimmedWhitespace(value.substr(0, comma));
        if (!name.empty() && !isOneOf(name, framingFields)) {
            names.emplace_back(name);
        }
        if (comma == std::string_view::npos) {
            return;
        }
        value.remove_prefix(comma + 1);
    }
}

bool isNamed(std::string_view name, const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return Platform::equalsIgnoringCase(name, n); });
}

} // namespace

std::optional<std::string_view> firstHeaderValue(const HttpHeaders& headers,
                                                 std::string_view name) {
    for (const auto& header : headers) {
        if (Platform::equalsIgnoringCase(header.name, name)) {
            return header.value;
        }
    }
    return std::nullopt;
}

void removeHeaders(HttpHeaders& headers, std::string_view name) {
    std::erase_if(headers,
                  [&](const HttpHeader& h) { return Platform::equalsIgnoringCase(h.name, name); });
}

std::vector<std::string> removeHopByHopFields(HttpHeaders& headers) {
    std::vector<std::string> named;
    for (const auto& header : headers) {
        if (Platform::equalsIgnoringCase(header.name, "Connection")) {
            appendConnectionOptions(header.value, named);
        }
    }
    std::erase_if(headers, [&](const HttpHeader& h) {
        return isOneOf(h.name, hopByHopFields) || isNamed(h.name, named);
    });
    return named;
}

void removeFieldsNamed(HttpHeaders& fields, const std::vector<std::string>& names) {
    if (!names.empty()) {
        std::erase_if(fields, [&](const HttpHeader& h) { return isNamed(h.name, names); });
    }
}

std::string HttpRequestHead::serialize() const {
    std::string out;
    out.reserve(256);
    out.append(method).append(" ").append(target).append(" ");
    out.append(version(versionMajor, versionMinor)).append("\r\n");
    appendHeaders(out, headers);
    out.append("\r\n");
    return out;
}

std::string HttpResponseHead::serialize() const {
    std::string out;
    out.reserve(256);
    out.append(version(versionMajor, versionMinor)).append(" ");
    out.append(std::to_string(status)).append(" ").append(reason).append("\r\n");
    appendHeaders(out, headers);
    out.append("\r\n");
    return out;
}

BodyFraming requestBodyFraming(const HttpRequestHead& head) {
    if (isChunked(head.headers)) {
        return BodyFraming::chunked;
    }
    return firstHeaderValue(head.headers, "Content-Length") ? BodyFraming::sized
                                                            : BodyFraming::none;
}

BodyFraming prepareResponseFraming(HttpResponseHead& head, bool answersHeadRequest,
                                   bool clientReadsChunks) {
    if (answersHeadRequest || head.status < 200 || head.status == 204 || head.status == 304) {
        return BodyFraming::none;
    }
    if (isChunked(head.headers)) {
        if (clientReadsChunks) {
            return BodyFraming::chunked;
        }
        removeHeaders(head.headers, "Transfer-Encoding");
        return BodyFraming::untilClose;
    }
    if (firstHeaderValue(head.headers, "Content-Length")) {
        return BodyFraming::sized;
    }
    if (!clientReadsChunks) {
        return BodyFraming::untilClose;
    }
    head.headers.push_back({"Transfer-Encoding", "chunked"});
    return BodyFraming::chunked;
}

std::string framedBodyPart(BodyFraming framing, std::string_view bytes) {
    switch (framing) {
    case BodyFraming::none:
        return {};
    case BodyFraming::sized:
    case BodyFraming::untilClose:
        return std::string(bytes);
    case BodyFraming::chunked: {
        if (bytes.empty()) {
            return {}; // an empty chunk would end the body
        }
        char size[24];
        const int length = std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
        std::string out;
        out.reserve(static_cast<std::size_t>(length) + bytes.size() + 2);
        out.append(size, static_cast<std::size_t>(length)).append(bytes).append("\r\n");
        return out;
    }
    }
    return {};
}

std::string framedBodyEnd(BodyFraming framing, const HttpHeaders& trailers) {
    if (framing != BodyFraming::chunked) {
        return {};
    }
    std::string out = "0\r\n";
    appendHeaders(out, trailers);
    out.append("\r\n");
    return out;
}

} // namespace MacHostCore
