/*
 * Parses an http or https relay URL into a TLS flag, a host and a TCP port, throwing
 * TransportError(invalidRelayUrl) that carries the reason and the URL. Only the authority is read;
 * path, query and fragment are ignored.
 */
#include "P2P/Relay/RelayUrl.hpp"

#include "P2P/TransportError.hpp"

#include <charconv>

namespace P2P {

namespace {

TransportError invalid(std::string_view url, const std::string& why) {
    return TransportError(TransportError::Kind::invalidRelayUrl,
                          "not a usable relay URL (" + why + "): \"" + std::string(url) + "\"");
}

} // namespace

RelayUrl RelayUrl::parse(std::string_view url) {
    RelayUrl result;
    std::string_view rest;
    // The scheme match is case-sensitive; each scheme sets its default port first.
    if (url.starts_with("https://")) {
        result.tls = true;
        result.port = 443;
        rest = url.substr(8);
    } else if (url.starts_with("http://")) {
        result.port = 80;
        rest = url.substr(7);
    } else {
        throw invalid(url, "scheme");
    }
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    std::string_view portText;
    // A bracketed IPv6 literal: "[::1]:7842" gives host "::1" and port text "7842"; anything after
    // ']' other than ":port" is refused.
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos) {
            throw invalid(url, "host");
        }
        result.host = std::string(authority.substr(1, close - 1));
        auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (!after.starts_with(':')) {
                throw invalid(url, "host");
            }
            portText = after.substr(1);
        }
    } else {
        // The last colon splits off the port; with no colon, substr(0, npos) keeps the whole
        // authority as host.
        auto colon = authority.rfind(':');
        result.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = authority.substr(colon + 1);
        }
    }
    if (result.host.empty()) {
        throw invalid(url, "host");
    }
    if (!portText.empty()) {
        auto [end, error] =
            std::from_chars(portText.data(), portText.data() + portText.size(), result.port);
        // from_chars into uint16_t fails on "70000" or "x80"; the end check refuses "80a"; zero is
        // refused too.
        if (error != std::errc() || end != portText.data() + portText.size() || result.port == 0) {
            throw invalid(url, "port");
        }
    }
    return result;
}

} // namespace P2P
