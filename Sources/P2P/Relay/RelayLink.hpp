#pragma once

#include "P2P/Address/RelayMap.hpp"
#include "P2P/Identity/SecretKey.hpp"
#include "P2P/Internal.hpp"
#include "P2P/Relay/RelayStream.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace P2P {

// One authenticated connection of an endpoint to a relay. Runs on the endpoint's thread.
class RelayLink : public std::enable_shared_from_this<RelayLink> {
public:
    using DatagramHandler =
        std::function<void(const EndpointId& from, std::span<std::uint8_t> datagram)>;

    static constexpr std::size_t maxQueuedBytes = 4 << 20;
    static constexpr std::chrono::seconds keepAliveInterval{15};

    // The TLS settings of relay connections: TLS 1.2 or later, the server's certificate
    // checked against the system's trusted authorities (SSL_CERT_FILE and SSL_CERT_DIR
    // honoured) and the relay URL's host name.
    static asio::ssl::context clientTlsContext();

    // create() and open() in one.
    static asio::awaitable<std::shared_ptr<RelayLink>>
    connect(asio::any_io_executor executor, RelayConfig relay, const SecretKey& key,
            asio::ssl::context& tls, std::chrono::milliseconds timeout);

    // A link that open() connects; throws TransportError(invalidRelayUrl).
    static std::shared_ptr<RelayLink> create(asio::any_io_executor executor, RelayConfig relay,
                                             asio::ssl::context& tls);
    // Connects, proves the endpoint's id and presents the relay's access token. Throws
    // TransportError: accessRefused with the relay's reason, timedOut, connectionLost (also
    // when close() ends the attempt).
    asio::awaitable<void> open(const SecretKey& key, std::chrono::milliseconds timeout);

    RelayLink(asio::any_io_executor executor, RelayConfig relay, RelayStream stream);

    // Starts reading; `lost` runs once when the connection ends, unless close() ended it.
    void run(DatagramHandler received, std::function<void()> lost);
    // Queues a datagram for a peer; dropped when the queue is full or the link is down.
    void send(const EndpointId& to, std::span<const std::uint8_t> datagram);
    void close();

    const RelayConfig& relay() const noexcept { return relay_; }
    // The relay's UDP address for address discovery: its QUIC port, or the well-known one
    // for a relay given by URL alone; none before the link is connected.
    std::optional<asio::ip::udp::endpoint> discoveryAddress() const;
    bool isOpen() const noexcept { return !closed_; }

private:
    asio::awaitable<void> handshake(const SecretKey& key);
    asio::awaitable<void> readLoop(DatagramHandler received);
    asio::awaitable<void> keepAlive();
    asio::awaitable<void> drain();
    void enqueue(std::vector<std::uint8_t> frame);
    void fail();

    asio::any_io_executor executor_;
    RelayConfig relay_;
    RelayStream stream_;
    std::optional<asio::ip::tcp::endpoint> remote_;
    std::deque<std::vector<std::uint8_t>> queue_;
    std::size_t queuedBytes_ = 0;
    bool writing_ = false;
    bool closed_ = false;
    std::function<void()> lost_;
    asio::steady_timer keepAliveTimer_;
};

} // namespace P2P
