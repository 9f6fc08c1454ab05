#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace P2P {

struct RelayConfig {
    // The UDP port on which a relay answers address discovery unless told otherwise.
    static constexpr std::uint16_t wellKnownQuicPort = 7842;

    std::string url;
    // None: the well-known port.
    std::optional<std::uint16_t> quicPort;
    std::optional<std::string> accessToken;

    std::uint16_t discoveryPort() const noexcept { return quicPort.value_or(wellKnownQuicPort); }

    bool operator==(const RelayConfig&) const = default;
};

// The relays an endpoint may use, in the order they were inserted, one entry per URL.
class RelayMap {
public:
    RelayMap() = default;

    // Entries without QUIC port or access token; throws like insert().
    static RelayMap fromUrls(const std::vector<std::string>& urls);

    // Throws TransportError(invalidRelayUrl) for a URL that RelayUrl does not read.
    // A URL already present is replaced.
    void insert(RelayConfig relay);

    const std::vector<RelayConfig>& relays() const noexcept { return relays_; }
    bool empty() const noexcept { return relays_.empty(); }

    bool operator==(const RelayMap&) const = default;

private:
    std::vector<RelayConfig> relays_;
};

// Which relays an endpoint uses: none, the library's default relays, or a map of its own.
class RelayMode {
public:
    enum class Kind { disabled, defaults, custom };

    static RelayMode disabled() { return RelayMode(Kind::disabled, {}); }
    static RelayMode defaults() { return RelayMode(Kind::defaults, {}); }
    static RelayMode custom(RelayMap map) { return RelayMode(Kind::custom, std::move(map)); }

    Kind kind() const noexcept { return kind_; }
    const RelayMap& map() const noexcept { return map_; }

    bool operator==(const RelayMode&) const = default;

private:
    RelayMode(Kind kind, RelayMap map) : kind_(kind), map_(std::move(map)) {}

    Kind kind_;
    RelayMap map_;
};

} // namespace P2P
