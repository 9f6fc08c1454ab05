#pragma once

#include "P2P/Address/RelayUrl.hpp"

#include <optional>
#include <vector>

namespace P2P {

// Relay URLs and how they read: where the relay is, or which part is refused. Everything that
// takes a relay URL reads it by this table.
struct RelayUrlCase {
    const char* url;
    std::optional<RelayUrl> reading;
    // The part a refusal names.
    const char* refused = nullptr;
};

inline const std::vector<RelayUrlCase>& relayUrlTable() {
    static const std::vector<RelayUrlCase> table = {
        {"https://relay.example.net", RelayUrl{true, "relay.example.net", 443}},
        {"http://relay.example.net", RelayUrl{false, "relay.example.net", 80}},
        // Scheme and host are case-insensitive.
        {"HTTPS://relay.example.net", RelayUrl{true, "relay.example.net", 443}},
        {"Http://Relay.Example.NET", RelayUrl{false, "relay.example.net", 80}},
        // Ports: the scheme's when none or an empty one is given.
        {"https://relay.example.net:8443", RelayUrl{true, "relay.example.net", 8443}},
        {"http://relay.example.net:1", RelayUrl{false, "relay.example.net", 1}},
        {"https://relay.example.net:65535", RelayUrl{true, "relay.example.net", 65535}},
        {"https://relay.example.net:", RelayUrl{true, "relay.example.net", 443}},
        {"http://relay.example.net:0080", RelayUrl{false, "relay.example.net", 80}},
        {"https://relay.example.net:0", std::nullopt, "port"},
        {"https://relay.example.net:65536", std::nullopt, "port"},
        {"https://relay.example.net:99999", std::nullopt, "port"},
        {"http://relay.example.net:port", std::nullopt, "not a URL"},
        {"http://relay.example.net:+80", std::nullopt, "not a URL"},
        // IP literals.
        {"http://127.0.0.1:9", RelayUrl{false, "127.0.0.1", 9}},
        {"http://[::1]:3340", RelayUrl{false, "::1", 3340}},
        {"https://[2001:DB8::7]", RelayUrl{true, "2001:db8::7", 443}},
        {"http://[::1", std::nullopt, "not a URL"},
        {"http://[fe80::1%25eth0]", std::nullopt, "not a URL"},
        {"http://[v1.relay]", std::nullopt, "host"},
        // A path, query or fragment means nothing to the relay.
        {"https://relay.example.net/", RelayUrl{true, "relay.example.net", 443}},
        {"https://relay.example.net:8443/relay/v1", RelayUrl{true, "relay.example.net", 8443}},
        {"https://relay.example.net/?region=eu", RelayUrl{true, "relay.example.net", 443}},
        {"https://relay.example.net#top", RelayUrl{true, "relay.example.net", 443}},
        // The absolute name is the same host, and a certificate names it without the dot.
        {"https://relay.example.net.", RelayUrl{true, "relay.example.net", 443}},
        {"https://.", std::nullopt, "host"},
        // No host.
        {"https://", std::nullopt, "host"},
        {"https:///relays", std::nullopt, "host"},
        {"https://:443", std::nullopt, "host"},
        {"https:relay.example.net", std::nullopt, "host"},
        {"https://relay%2Eexample.net", std::nullopt, "host"},
        // User-info would be sent nowhere; it is refused, not dropped.
        {"https://user@relay.example.net", std::nullopt, "user-info"},
        {"https://user:secret@relay.example.net", std::nullopt, "user-info"},
        {"https://@relay.example.net", std::nullopt, "user-info"},
        // Other schemes, or none.
        {"ftp://relay.example.net", std::nullopt, "scheme"},
        {"wss://relay.example.net", std::nullopt, "scheme"},
        {"httpx://relay.example.net", std::nullopt, "scheme"},
        {"relay.example.net", std::nullopt, "scheme"},
        {"//relay.example.net", std::nullopt, "scheme"},
        {"", std::nullopt, "scheme"},
        // Not URLs at all.
        {"not a url", std::nullopt, "not a URL"},
        {" https://relay.example.net", std::nullopt, "not a URL"},
        {"https://relay.example.net\n", std::nullopt, "not a URL"},
        {"https://relay.example.net/a b", std::nullopt, "not a URL"},
    };
    return table;
}

} // namespace P2P
