#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace MacHostCore {

struct HeaderField {
    std::string name;
    std::string value;
    bool operator==(const HeaderField&) const = default;
};

// Header lines in the order they are sent (named apart from the HTTP client's
// Platform::HttpHeaders, which curl fills).
using HeaderFields = std::vector<HeaderField>;

// The first value of header `name` (matched without regard to case), not split at commas.
std::optional<std::string_view> firstHeaderValue(const HeaderFields& headers,
                                                 std::string_view name);
void removeHeaders(HeaderFields& headers, std::string_view name);

// The field names a message's "Connection" lines list, lower-cased.
using ConnectionOptions = std::unordered_set<std::string>;

// The fields that concern one connection only, as a proxy drops them before forwarding:
// "Connection", every field its lines name, and "Keep-Alive", "Proxy-Connection", "TE" and
// "Upgrade". The fields the proxy frames the forwarded message by ("Content-Length",
// "Transfer-Encoding", "Host") stay even when named. Returns the names listed, for the message's
// trailers. The fields named in `alsoRemoved` go too, in the same pass.
ConnectionOptions removeHopByHopFields(HeaderFields& headers,
                                       std::initializer_list<std::string_view> alsoRemoved = {});
void removeFieldsNamed(HeaderFields& fields, const ConnectionOptions& names);

struct HttpRequestHead {
    std::string method;
    std::string target;
    unsigned versionMajor = 1;
    unsigned versionMinor = 1;
    HeaderFields headers;

    // The head as sent, added to `out`.
    void appendTo(std::string& out) const;
};

struct HttpResponseHead {
    unsigned versionMajor = 1;
    unsigned versionMinor = 1;
    int status = 200;
    std::string reason;
    HeaderFields headers;

    // The head as sent, added to `out`.
    void appendTo(std::string& out) const;
};

// How a message body travels on one connection.
enum class BodyFraming {
    none,      // no body
    sized,     // "Content-Length": the bytes as they are
    chunked,   // one chunk per body part, sized with its length
    untilClose // the bytes as they are; closing the connection ends the body
};

BodyFraming requestBodyFraming(const HttpRequestHead& head);
// The framing of an answer on the client connection. An answer that would end by closing the
// connection goes out chunked instead, with the header line for it added to `head`; to a client
// that cannot read chunks (HTTP/1.0) a chunked or unsized answer goes out as it is and ends by
// closing, its "Transfer-Encoding" lines removed.
BodyFraming prepareResponseFraming(HttpResponseHead& head, bool answersHeadRequest,
                                   bool clientReadsChunks = true);

// Appends a body part, or the body's end, as `framing` sends it.
void appendBodyPart(std::string& out, BodyFraming framing, std::string_view bytes);
void appendBodyEnd(std::string& out, BodyFraming framing, const HeaderFields& trailers = {});

} // namespace MacHostCore
