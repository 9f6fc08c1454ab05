/*
 * Declares the relay hub, which start and every coroutine reach through shared_from_this, so it
 * must be created by make_shared, and bind must run before start. Each Client is shared between
 * its serve, watch and drain coroutines and the hub's tables, and closed is the flag each of them
 * checks after an await.
 */
#pragma once

#include "P2P/Identity/EndpointId.hpp"
#include "P2P/Internal.hpp"
#include "P2P/Relay/DatagramRelayOptions.hpp"
#include "P2P/Relay/RelayStream.hpp"
#include "P2P/Relay/UnauthenticatedPool.hpp"

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/steady_timer.hpp>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace P2P {

// The relay's connections and its table of authenticated endpoints. Everything runs on one
// thread, so nothing here is locked.
class RelayHub : public std::enable_shared_from_this<RelayHub> {
public:
    RelayHub(asio::io_context& context, DatagramRelayOptions options);

    // Binds the listeners and discovery sockets; throws TransportError(bindFailed).
    void bind();
    void start();
    void stop();

    std::vector<asio::ip::tcp::endpoint> listenEndpoints() const;
    std::vector<asio::ip::udp::endpoint> quicEndpoints() const;

private:
    // The state of one TCP or TLS connection: it is in clients_ from accept to close, in byPlace_
    // while place is set, and in byId_ once id is set.
    struct Client {
        Client(RelayStream connection, const asio::any_io_executor& executor)
            : stream(std::move(connection)), watchdog(executor) {}

        RelayStream stream;
        // Held until the endpoint proved its id.
        std::optional<UnauthenticatedPool::Place> place;
        std::optional<EndpointId> id;
        // Encoded frames waiting for drain; queuedBytes is their total size, kept under
        // maxQueuedBytesPerClient.
        std::deque<std::vector<std::uint8_t>> queue;
        std::size_t queuedBytes = 0;
        // True while a drain coroutine is running for this client.
        bool writing = false;
        bool closed = false;
        // Refreshed at authentication and by each later frame read; watch measures both timeouts
        // from it.
        std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
        asio::steady_timer watchdog;
    };
    using ClientPtr = std::shared_ptr<Client>;

    asio::awaitable<void> acceptLoop(asio::ip::tcp::acceptor& acceptor);
    asio::awaitable<void> discoveryLoop(asio::ip::udp::socket& socket);
    asio::awaitable<void> serve(ClientPtr client);
    asio::awaitable<void> authenticate(const ClientPtr& client);
    asio::awaitable<void> refuse(const ClientPtr& client, const std::string& reason);
    asio::awaitable<void> watch(ClientPtr client);
    asio::awaitable<void> drain(ClientPtr client);
    void forward(const Client& from, std::span<const std::uint8_t> payload);
    void enqueue(const ClientPtr& client, std::vector<std::uint8_t> frame);
    void closeClient(const ClientPtr& client);
    void leavePool(Client& client);

    asio::io_context& context_;
    DatagramRelayOptions options_;
    std::optional<asio::ssl::context> tls_;
    std::vector<std::unique_ptr<asio::ip::tcp::acceptor>> acceptors_;
    std::vector<std::unique_ptr<asio::ip::udp::socket>> discoverySockets_;
    UnauthenticatedPool unauthenticated_;
    // Maps a pool place to its client so that an eviction can close that client.
    std::map<UnauthenticatedPool::Place, ClientPtr> byPlace_;
    std::set<ClientPtr> clients_;
    // Holds at most one client per endpoint id, and a reconnect replaces the entry.
    std::map<EndpointId, ClientPtr> byId_;
    bool stopped_ = false;
};

} // namespace P2P
