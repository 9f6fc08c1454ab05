/*
 * Reads a relay URL with uriparser and reduces it to a TLS flag, a normalised host and a port. It
 * throws an invalidRelayUrl error naming the first part that fails. ParsedUri owns the parser's
 * allocations for the duration of parse, and the text ranges it exposes are views into the input,
 * which must outlive them.
 */
#include "P2P/Address/RelayUrl.hpp"

#include "P2P/TransportError.hpp"
#include "Platform/AsciiCase.hpp"

#include <algorithm>
#include <charconv>
#include <uriparser/Uri.h>

namespace P2P {

namespace {

TransportError invalid(std::string_view url, const std::string& why) {
    return TransportError(TransportError::Kind::invalidRelayUrl,
                          "not a usable relay URL (" + why + "): \"" + std::string(url) + "\"");
}

// A parsed URI whose members uriparser allocated; they point into the text it was given.
class ParsedUri {
public:
    // Members are freed only after a successful parse, so a failed parse never reaches
    // uriFreeUriMembersA.
    explicit ParsedUri(std::string_view text) {
        valid_ = uriParseSingleUriExA(&uri_, text.data(), text.data() + text.size(), nullptr) ==
                 URI_SUCCESS;
    }
    ~ParsedUri() {
        if (valid_) {
            uriFreeUriMembersA(&uri_);
        }
    }
    ParsedUri(const ParsedUri&) = delete;
    ParsedUri& operator=(const ParsedUri&) = delete;

    bool valid() const noexcept { return valid_; }
    const UriUriA* operator->() const noexcept { return &uri_; }

private:
    UriUriA uri_{};
    bool valid_ = false;
};

// A null start marks an absent component, as distinct from one that is present but empty.
bool present(const UriTextRangeA& range) {
    return range.first != nullptr;
}

std::string_view textOf(const UriTextRangeA& range) {
    return present(range) ? std::string_view(range.first, range.afterLast - range.first)
                          : std::string_view();
}

} // namespace

RelayUrl RelayUrl::parse(std::string_view url) {
    const ParsedUri uri(url);
    if (!uri.valid()) {
        throw invalid(url, "not a URL");
    }
    RelayUrl result;
    const auto scheme = textOf(uri->scheme);
    if (Platform::equalsIgnoringCase(scheme, "https")) {
        result.tls = true;
        // The scheme's default port is set first and is overridden only by an explicit, non-empty
        // port.
        result.port = 443;
    } else if (Platform::equalsIgnoringCase(scheme, "http")) {
        result.port = 80;
    } else {
        throw invalid(url, "scheme");
    }
    if (present(uri->userInfo)) {
        throw invalid(url, "user-info");
    }
    // IPvFuture literals name no address a socket takes; percent-encoding and IPv6 zones are
    // not resolved names.
    auto host = textOf(uri->hostText);
    if (present(uri->hostData.ipFuture) || host.find('%') != std::string_view::npos) {
        throw invalid(url, "host");
    }
    // Drops one trailing dot, so "Relay.Example." becomes "relay.example" after lower-casing. A
    // lone "." keeps its dot and is refused below, and ".." becomes "." and is refused too.
    if (host.size() > 1 && host.ends_with('.')) {
        host.remove_suffix(1);
    }
    if (host.empty() || host == ".") {
        throw invalid(url, "host");
    }
    result.host.resize(host.size());
    std::transform(host.begin(), host.end(), result.host.begin(), Platform::lowercasedAscii);
    // An empty port, "host:", is the scheme's.
    if (const auto port = textOf(uri->portText); !port.empty()) {
        // Parsing straight into uint16_t makes 65536 an out-of-range error. Trailing characters
        // and port 0 are refused as well.
        auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), result.port);
        if (error != std::errc() || end != port.data() + port.size() || result.port == 0) {
            throw invalid(url, "port");
        }
    }
    return result;
}

} // namespace P2P
