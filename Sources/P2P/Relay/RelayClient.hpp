#pragma once

#include "P2P/Address/RelayMap.hpp"
#include "P2P/Identity/SecretKey.hpp"
#include "P2P/Internal.hpp"
#include "P2P/Relay/RelayLink.hpp"
#include "P2P/TransportError.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/steady_timer.hpp>

#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace P2P {

// An endpoint's side of its relays: it connects to every relay of its map at once, keeps
// the first that answers as its home relay, and reconnects (to whichever answers first)
// when that connection ends. Runs on the endpoint's thread.
class RelayClient : public std::enable_shared_from_this<RelayClient> {
public:
    // What the endpoint does with the relay's traffic; never called after close().
    class Events {
    public:
        virtual void relayDatagram(const EndpointId& from, std::span<std::uint8_t> datagram) = 0;
        virtual void relayStateChanged() = 0;
        virtual void sendDiscoveryProbe(const asio::ip::udp::endpoint& relay,
                                        std::span<const std::uint8_t> probe) = 0;

    protected:
        ~Events() = default;
    };

    static constexpr std::chrono::milliseconds connectTimeout{5'000};
    static constexpr std::chrono::milliseconds firstRetryDelay{100};
    static constexpr std::chrono::milliseconds maxRetryDelay{5'000};
    // Datagrams sent while no relay link is up wait for the next one, within these bounds:
    // a dial made before the link came up then needs no retransmission.
    static constexpr std::size_t maxHeldDatagrams = 64;
    static constexpr std::size_t maxHeldBytes = 256 << 10;
    static constexpr std::chrono::seconds publicAddressRefresh{10};
    // Refreshes asked for in quicker succession are dropped.
    static constexpr std::chrono::milliseconds minimumRefreshGap{250};

    RelayClient(asio::io_context& context, RelayMap relays, SecretKey key, Events& events);

    void start();
    void close();

    bool isConnected() const noexcept { return link_ != nullptr; }
    // No link, and every relay failed at the last try since the last link: nothing can go
    // through a relay now. lastError() says why.
    bool isUnreachable() const noexcept { return !link_ && unreachable_; }
    // The relay that answered first; kept while a reconnect is under way.
    const std::optional<std::string>& homeUrl() const noexcept { return homeUrl_; }
    // This endpoint's UDP address as the home relay sees it.
    const std::optional<asio::ip::udp::endpoint>& publicAddress() const noexcept {
        return publicAddress_;
    }
    // Asks the home relay again which address it sees: a NAT may have given this endpoint a
    // new public address. Also done every publicAddressRefresh while linked.
    void refreshPublicAddress();
    // Why the last attempt to reach a relay failed.
    const std::optional<TransportError>& lastError() const noexcept { return lastError_; }

    // Sends through the home relay; without a link the datagram is held until one is up
    // (the oldest are dropped beyond the bounds above; QUIC recovers them).
    void send(const EndpointId& to, std::span<const std::uint8_t> datagram);
    // A datagram on the endpoint's socket that answers a discovery probe; false for others.
    // Only the home relay's answer counts.
    bool takeDiscoveryAnswer(std::span<const std::uint8_t> datagram,
                             const asio::ip::udp::endpoint& from);

private:
    void connectRound();
    asio::awaitable<void> attempt(RelayConfig relay, std::uint64_t round);
    void adopt(std::shared_ptr<RelayLink> link);
    void linkLost(const std::shared_ptr<RelayLink>& link);
    void scheduleRetry();
    void sendProbe();
    void scheduleRefresh();
    void hold(const EndpointId& to, std::span<const std::uint8_t> datagram);
    void sendHeld();

    asio::io_context& context_;
    RelayMap relays_;
    SecretKey key_;
    Events& events_;
    asio::ssl::context tls_;
    asio::steady_timer retryTimer_;
    std::chrono::milliseconds retryDelay_ = firstRetryDelay;
    std::uint64_t round_ = 0;
    std::size_t failedInRound_ = 0;
    bool retryPending_ = false;
    bool unreachable_ = false;
    asio::steady_timer refreshTimer_;
    std::chrono::steady_clock::time_point lastProbe_{};
    bool closed_ = false;
    std::set<std::shared_ptr<RelayLink>> connecting_; // attempts under way; close() ends them
    std::shared_ptr<RelayLink> link_;
    std::optional<std::string> homeUrl_;
    std::optional<asio::ip::udp::endpoint> publicAddress_;
    std::optional<TransportError> lastError_;
    struct HeldDatagram {
        EndpointId to;
        std::vector<std::uint8_t> bytes;
    };
    std::deque<HeldDatagram> held_;
    std::size_t heldBytes_ = 0;
};

} // namespace P2P
