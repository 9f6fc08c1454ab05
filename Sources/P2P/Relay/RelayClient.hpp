#pragma once

#include "P2P/Address/RelayMap.hpp"
#include "P2P/Identity/SecretKey.hpp"
#include "P2P/Relay/RelayLink.hpp"
#include "P2P/TransportError.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/steady_timer.hpp>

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

    RelayClient(asio::io_context& context, RelayMap relays, SecretKey key, Events& events);

    void start();
    void close();

    bool isConnected() const noexcept { return link_ != nullptr; }
    // The relay that answered first; kept while a reconnect is under way.
    const std::optional<std::string>& homeUrl() const noexcept { return homeUrl_; }
    // This endpoint's UDP address as the home relay sees it.
    const std::optional<asio::ip::udp::endpoint>& publicAddress() const noexcept {
        return publicAddress_;
    }
    // Why the last attempt to reach a relay failed.
    const std::optional<TransportError>& lastError() const noexcept { return lastError_; }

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
    bool closed_ = false;
    std::set<std::shared_ptr<RelayLink>> connecting_; // attempts under way; close() ends them
    std::shared_ptr<RelayLink> link_;
    std::optional<std::string> homeUrl_;
    std::optional<asio::ip::udp::endpoint> publicAddress_;
    std::optional<TransportError> lastError_;
};

} // namespace P2P
