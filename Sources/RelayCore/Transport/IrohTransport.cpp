/*
 * Static helpers shared by the peer-to-peer host and client. They provide the chat's protocol
 * identifier and read the relay override and relay mode from the environment and stored defaults.
 * They also bind an endpoint with those options, check for proxy or TUN addresses, and read a
 * ticket's peer addresses.
 */
#include "RelayCore/Transport/IrohTransport.hpp"

#include "P2P/Address/DefaultRelays.hpp"
#include "P2P/Address/EndpointTicket.hpp"
#include "P2P/Endpoint/Endpoint.hpp"
#include "P2P/Identity/SecretKey.hpp"
#include "P2P/TransportError.hpp"
#include "RelayCore/Transport/RelayRegistry.hpp"
#include "RelayCore/Transport/TransportSettings.hpp"

#include <charconv>
#include <cstdlib>

namespace RelayCore {

namespace {

std::vector<std::string_view> nonEmptyPieces(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // `<=` lets a text that ends in the separator, or an empty text, finish cleanly. Empty runs
    // are skipped, so "a::b" gives "a" and "b", and "" gives nothing.
    while (start <= text.size()) {
        auto end = text.find(separator, start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

// Integer parsing with an optional sign, as the platform's does; nothing for other text.
std::optional<long long> parseInteger(std::string_view text) {
    // std::from_chars takes '-' but not '+', so a leading '+' is removed here; "+-5" is refused
    // rather than read as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) {
            return std::nullopt;
        }
    }
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

const std::vector<std::uint8_t>& IrohTransport::alpn() {
    // Built once on first use; the reference returned stays valid for the program's life.
    static const std::vector<std::uint8_t> protocol = [] {
        std::string_view text = "zembly/chat/1";
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }();
    return protocol;
}

std::string IrohTransport::relayOverride(const Platform::UserDefaults& defaults) {
    if (const char* environment = std::getenv("ZEMBLY_RELAY");
        environment != nullptr && *environment != '\0') {
        return environment;
    }
    if (auto stored = defaults.string("relayOverride"); stored && !stored->empty()) {
        return *stored;
    }
    return "auto";
}

P2P::RelayMode IrohTransport::ownRelayMode(const std::vector<std::string>& urls,
                                           const Platform::UserDefaults& defaults) {
    P2P::RelayMap map;
    const auto& relays = urls.empty() ? RelayRegistry::defaultRelays() : urls;
    // The access token is read once and shared by every relay entry.
    auto token = TransportSettings::relayAccessToken(defaults);
    for (const auto& url : relays) {
        map.insert({url, ownRelayQuicPort, token});
    }
    return P2P::RelayMode::custom(std::move(map));
}

std::shared_ptr<P2P::Endpoint>
IrohTransport::bindEndpoint(const std::optional<Platform::Bytes>& secretKey,
                            P2P::RelayMode relayMode, const Platform::UserDefaults& defaults,
                            std::optional<std::chrono::milliseconds> handshakeTimeout) {
    P2P::EndpointOptions options;
    if (secretKey) {
        options.secretKey = P2P::SecretKey::fromBytes(*secretKey);
    }
    options.protocols = {alpnText()};
    // Read only for the mode that uses them: a bad setting fails no other bind.
    if (relayMode.kind() == P2P::RelayMode::Kind::defaults) {
        options.defaultRelays = P2P::DefaultRelays::map(defaults);
    }
    options.relayMode = std::move(relayMode);
    if (handshakeTimeout) {
        options.handshakeTimeout = *handshakeTimeout;
    }
    return std::make_shared<P2P::Endpoint>(P2P::Endpoint::bind(std::move(options)));
}

bool IrohTransport::isProxyTunAddr(std::string_view address) {
    auto pieces = nonEmptyPieces(address, ':');
    auto host = pieces.empty() ? address : pieces.front();
    if (host.starts_with("198.18.") || host.starts_with("198.19.")) {
        return true;
    }
    std::vector<long long> numbers;
    for (auto piece : nonEmptyPieces(host, '.')) {
        if (auto number = parseInteger(piece)) {
            numbers.push_back(*number);
        }
    }
    return numbers.size() == 4 && numbers[0] == 100 && numbers[1] >= 64 && numbers[1] <= 127;
}

IrohTransport::PeerInfo IrohTransport::peerInfo(std::string_view ticket) {
    try {
        auto address = P2P::EndpointTicket::parse(ticket).address();
        return {address.directAddressTexts(), address.relayUrl};
    } catch (const P2P::TransportError&) {
        return {};
    }
}

} // namespace RelayCore
