#pragma once

#include "P2P/Address/RelayMap.hpp"
#include "Platform/Bytes.hpp"
#include "Platform/UserDefaults.hpp"
#include "Platform/WithTimeout.hpp"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace P2P {
class Endpoint;
}

namespace RelayCore {

// Settings and small operations that the peer-to-peer host and client share.
class IrohTransport {
public:
    IrohTransport() = delete;

    // The stream protocol identifier both sides announce and request.
    static const std::vector<std::uint8_t>& alpn();
    static std::string alpnText() { return {alpn().begin(), alpn().end()}; }

    static constexpr const char* relayOverrideKey = "relayOverride";
    // The override that selects the library's default relays.
    static constexpr const char* libraryDefaultsKeyword = "defaults";
    static constexpr std::uint16_t ownRelayQuicPort = 7842;

    // ZEMBLY_RELAY when set and not empty, else the "relayOverride" default when not
    // empty, else "auto".
    static std::string relayOverride(const Platform::UserDefaults& defaults);

    // A custom relay mode over the given relays (the default relays when none are given),
    // each with the QUIC port 7842 and the configured access token; throws what the relay
    // map throws for a URL it does not accept.
    static P2P::RelayMode ownRelayMode(const std::vector<std::string>& urls,
                                       const Platform::UserDefaults& defaults);

    // An endpoint of the chat's stream protocol with the relay mode (the library's default
    // relays from `defaults`), under the secret key when one is given (else a new one), failing
    // a dial whose handshake takes longer than `handshakeTimeout` when one is given; throws the
    // bind's error.
    static std::shared_ptr<P2P::Endpoint>
    bindEndpoint(const std::optional<Platform::Bytes>& secretKey, P2P::RelayMode relayMode,
                 const Platform::UserDefaults& defaults,
                 std::optional<std::chrono::milliseconds> handshakeTimeout = std::nullopt);

    // True for an address of a local proxy or TUN interface (198.18.0.0/15, 100.64.0.0/10).
    static bool isProxyTunAddr(std::string_view address);

    struct PeerInfo {
        std::vector<std::string> directAddrs;
        std::optional<std::string> relayUrl;
    };
    // The direct addresses and relay URL of a ticket; empty for text that is no ticket.
    static PeerInfo peerInfo(std::string_view ticket);

    struct TimeoutError : std::exception {
        const char* what() const noexcept override { return "IrohTransport.TimeoutError"; }
    };

    // The operation's result, or TimeoutError once `limit` has passed; the operation is then
    // abandoned, neither cancelled nor awaited (see Platform::withTimeout).
    template <typename T, typename Rep, typename Period>
    static asio::awaitable<T> withTimeout(std::chrono::duration<Rep, Period> limit,
                                          asio::awaitable<T> operation) {
        return Platform::withTimeout<TimeoutError>(limit, std::move(operation));
    }
};

} // namespace RelayCore
