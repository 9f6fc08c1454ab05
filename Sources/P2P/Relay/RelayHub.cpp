/*
 * Runs the server side of the relay. bind opens a TCP listener and a UDP discovery socket for each
 * listen address, start spawns an accept loop and a discovery loop on each, and stop closes them
 * along with every client. Each accepted connection takes a place in the unauthenticated pool.
 * serve then runs authenticate (challenge, signed hello, optional token check) alongside a watch
 * timer, moves the client from byPlace_ to byId_, and turns its send frames into receive frames
 * for the named endpoint. Outgoing frames pass through a bounded per-client queue that one drain
 * coroutine writes out, and closeClient is the single teardown path that removes a client from
 * every table.
 */
#include "P2P/Relay/RelayHub.hpp"

#include "P2P/Address/SocketAddressText.hpp"
#include "P2P/Relay/RelayFrame.hpp"
#include "P2P/TransportError.hpp"
#include "Platform/AcceptBackoff.hpp"
#include "Platform/ConstantTimeEqual.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <gnutls/crypto.h>

#include <algorithm>
#include <array>
#include <type_traits>

namespace P2P {

namespace {

constexpr std::size_t probeBufferBytes = 1500;

// Reports a bind-stage error as bindFailed, carrying the operation and the system message.
TransportError bindError(const std::string& what, const asio::error_code& error) {
    return TransportError(TransportError::Kind::bindFailed,
                          "relay cannot bind " + what + ": " + error.message());
}

template <typename Socket, typename Endpoint>
void openAndBind(Socket& socket, const Endpoint& address, const std::string& what) {
    // Each step runs only while error is still clear, so the first failure is the one reported.
    asio::error_code error;
    socket.open(address.protocol(), error);
    if (!error && address.address().is_v6()) {
        // Turning off v6-only lets one IPv6 listener also take IPv4 clients as mapped addresses.
        socket.set_option(asio::ip::v6_only(false), error);
    }
    if constexpr (std::is_same_v<Socket, asio::ip::tcp::acceptor>) {
        // A restarted relay takes its port back while old connections linger in TIME_WAIT.
        if (!error) {
            socket.set_option(asio::socket_base::reuse_address(true), error);
        }
    }
    if (!error) {
        socket.bind(address, error);
    }
    if (error) {
        throw bindError(what + " " + address.address().to_string() + " port " +
                            std::to_string(address.port()),
                        error);
    }
}

bool sameToken(const std::string& expected, std::span<const std::uint8_t> presented) {
    // The comparison runs in constant time, so the response time does not show how many leading
    // token bytes matched.
    return Platform::constantTimeEqual(std::as_bytes(std::span(expected)),
                                       std::as_bytes(presented));
}

} // namespace

RelayHub::RelayHub(asio::io_context& context, DatagramRelayOptions options)
    : context_(context), options_(std::move(options)),
      unauthenticated_(options_.maxUnauthenticatedConnections,
                       options_.maxUnauthenticatedConnectionsPerSource) {
    // TLS is used only when both a certificate file and a key file are configured; otherwise the
    // relay speaks plain TCP.
    if (options_.certificateFile && options_.privateKeyFile) {
        tls_.emplace(asio::ssl::context::tls_server);
        // Disabling these versions leaves only TLS 1.2 and later.
        tls_->set_options(asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3 |
                          asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
        asio::error_code error;
        tls_->use_certificate_chain_file(options_.certificateFile->string(), error);
        if (!error) {
            tls_->use_private_key_file(options_.privateKeyFile->string(), asio::ssl::context::pem,
                                       error);
        }
        // A failure of either the chain file or the key file is reported here; the key load is
        // skipped if the chain already failed.
        if (error) {
            throw TransportError(TransportError::Kind::bindFailed,
                                 "relay cannot use its certificate and key: " + error.message());
        }
    }
}

void RelayHub::bind() {
    for (const auto& address : options_.listenAddresses) {
        auto acceptor = std::make_unique<asio::ip::tcp::acceptor>(context_);
        openAndBind(*acceptor, address, "TCP");
        asio::error_code error;
        acceptor->listen(asio::socket_base::max_listen_connections, error);
        if (error) {
            throw bindError("TCP", error);
        }
        auto socket = std::make_unique<asio::ip::udp::socket>(context_);
        // The UDP socket shares the listener's IP but uses quicPort, not the TCP port.
        openAndBind(*socket, asio::ip::udp::endpoint(address.address(), options_.quicPort), "UDP");
        // The pair is stored only after both sockets bound, so acceptors_ and discoverySockets_
        // stay index-aligned; a throw destroys both local sockets.
        acceptors_.push_back(std::move(acceptor));
        discoverySockets_.push_back(std::move(socket));
    }
}

void RelayHub::start() {
    // The loops hold a shared pointer, so the hub outlives them. The socket references stay valid
    // because the vectors own the sockets through unique_ptr, and the hub must have been created
    // by make_shared.
    auto self = shared_from_this();
    for (auto& acceptor : acceptors_) {
        asio::co_spawn(
            context_, [self, &acceptor = *acceptor] { return self->acceptLoop(acceptor); },
            asio::detached);
    }
    for (auto& socket : discoverySockets_) {
        asio::co_spawn(
            context_, [self, &socket = *socket] { return self->discoveryLoop(socket); },
            asio::detached);
    }
}

void RelayHub::stop() {
    // Set first, so loops woken by the closes below see the flag and end instead of retrying.
    stopped_ = true;
    asio::error_code ignored;
    for (auto& acceptor : acceptors_) {
        acceptor->close(ignored);
    }
    for (auto& socket : discoverySockets_) {
        socket->close(ignored);
    }
    // Iterates over a copy, because closeClient erases entries from clients_.
    auto open = clients_;
    for (const auto& client : open) {
        closeClient(client);
    }
}

std::vector<asio::ip::tcp::endpoint> RelayHub::listenEndpoints() const {
    std::vector<asio::ip::tcp::endpoint> result;
    for (const auto& acceptor : acceptors_) {
        result.push_back(acceptor->local_endpoint());
    }
    return result;
}

std::vector<asio::ip::udp::endpoint> RelayHub::quicEndpoints() const {
    std::vector<asio::ip::udp::endpoint> result;
    for (const auto& socket : discoverySockets_) {
        result.push_back(socket->local_endpoint());
    }
    return result;
}

asio::awaitable<void> RelayHub::acceptLoop(asio::ip::tcp::acceptor& acceptor) {
    auto self = shared_from_this();
    // Pauses after accept errors instead of spinning; a false result from pauseAfter ends the
    // loop.
    Platform::AcceptBackoff backoff(context_.get_executor());
    while (!stopped_) {
        asio::error_code error;
        auto socket =
            co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, error));
        // stop closes the acceptor, which completes the pending accept with an error; this check
        // makes that end the loop.
        if (stopped_) {
            co_return;
        }
        if (error) {
            if (!co_await backoff.pauseAfter(error)) {
                co_return;
            }
            continue;
        }
        backoff.reset();
        const auto source = socket.remote_endpoint(error);
        // A socket whose peer address cannot be read, or that the pool does not admit, is closed
        // at once.
        auto admission = error ? std::nullopt : unauthenticated_.admit(source.address());
        if (!admission) {
            socket.close(error);
            continue;
        }
        // The pool may admit a new connection by evicting an older unauthenticated place, and that
        // client is closed so its place is freed.
        if (admission->evicted) {
            auto evicted = byPlace_.at(*admission->evicted); // a copy: closing erases the entry
            closeClient(evicted);
        }
        // Disabling Nagle's algorithm keeps small relayed datagrams from being held back; a
        // failure here is ignored.
        socket.set_option(asio::ip::tcp::no_delay(true), error);
        auto stream = tls_ ? RelayStream(std::move(socket), *tls_) : RelayStream(std::move(socket));
        auto client = std::make_shared<Client>(std::move(stream), context_.get_executor());
        client->place = admission->place;
        // The client stays registered under its pool place until it authenticates, and stays in
        // clients_ until it is closed.
        byPlace_.emplace(admission->place, client);
        clients_.insert(client);
        asio::co_spawn(context_, serve(client), asio::detached);
    }
}

asio::awaitable<void> RelayHub::discoveryLoop(asio::ip::udp::socket& socket) {
    auto self = shared_from_this();
    std::vector<std::uint8_t> buffer(probeBufferBytes);
    while (!stopped_) {
        asio::ip::udp::endpoint from;
        asio::error_code error;
        auto received = co_await socket.async_receive_from(
            asio::buffer(buffer), from, asio::redirect_error(asio::use_awaitable, error));
        // The loop ends on stop or on operation_aborted from the close, while other receive errors
        // only skip the datagram.
        if (stopped_ || error == asio::error::operation_aborted) {
            co_return;
        }
        if (error || !RelayProbe::isRequest({buffer.data(), received})) {
            continue;
        }
        // Reports the sender's address as seen here, with unmapped turning IPv4-mapped IPv6 back
        // into IPv4. The reply is sent synchronously and its error is ignored.
        auto answer = RelayProbe::makeAnswer(formatSocketAddress(unmapped(from)));
        socket.send_to(asio::buffer(answer), from, 0, error);
    }
}

asio::awaitable<void> RelayHub::serve(ClientPtr client) {
    // The watchdog starts before authentication, so a silent connection is closed after
    // authenticationTimeout.
    asio::co_spawn(context_, watch(client), asio::detached);
    try {
        // A refusal returns without setting id, and exceptions are swallowed, so only a set id
        // shows that authentication succeeded.
        co_await authenticate(client);
    } catch (const std::exception&) {
    }
    // Frees the pool place whether or not authentication succeeded, so the pool counts only
    // unproven connections.
    leavePool(*client);
    if (!client->id) {
        closeClient(client);
        co_return;
    }
    try {
        while (!client->closed) {
            auto frame = co_await client->stream.readFrame();
            // Every frame moves the idle deadline forward; watch sees the later deadline when its
            // timer next fires.
            client->lastActivity = std::chrono::steady_clock::now();
            if (frame.type == RelayFrame::Type::send) {
                forward(*client, frame.payload);
            } else if (frame.type != RelayFrame::Type::keepAlive) {
                break; // an endpoint speaks only these two after its hello
            }
        }
    } catch (const std::exception&) {
    }
    // Reached on a read error, on close, or on an unexpected frame type.
    closeClient(client);
}

asio::awaitable<void> RelayHub::authenticate(const ClientPtr& client) {
    co_await client->stream.handshakeAsServer();
    std::array<std::uint8_t, RelayFrame::challengeBytes> challenge{};
    // Each connection gets a fresh random challenge, so a signature from an earlier hello does not
    // verify again.
    gnutls_rnd(GNUTLS_RND_NONCE, challenge.data(), challenge.size());
    co_await client->stream.write(RelayFrame::encode(RelayFrame::Type::challenge, challenge));

    // The hello is read with the small limit because the peer has not yet proved who it is.
    auto frame = co_await client->stream.readFrame(RelayFrame::maxHelloPayloadBytes);
    auto hello = frame.type == RelayFrame::Type::hello ? RelayHello::parse(frame.payload)
                                                       : std::nullopt;
    if (!hello) {
        // After refused is written, authenticate returns with id unset, and serve then closes the
        // connection.
        co_return co_await refuse(client, "malformed hello");
    }
    if (!hello->proves(challenge)) {
        co_return co_await refuse(client, "the signature does not prove the endpoint id");
    }
    if (options_.accessToken) {
        // An empty token is refused with its own reason, apart from a wrong token.
        if (hello->token.empty()) {
            co_return co_await refuse(client, "access token required");
        }
        if (!sameToken(*options_.accessToken, hello->token)) {
            co_return co_await refuse(client, "wrong access token");
        }
    }
    // The awaits above can outlast stop or a watchdog close, and registering after that would put
    // a closed client into byId_.
    if (stopped_ || client->closed) {
        co_return;
    }
    // A newer connection of the same endpoint (a reconnect) replaces the older one.
    if (auto existing = byId_.find(hello->id); existing != byId_.end()) {
        closeClient(existing->second);
    }
    client->id = hello->id;
    // closeClient on the older connection erased its entry; insert_or_assign points the id at the
    // new client either way.
    byId_.insert_or_assign(hello->id, client);
    client->lastActivity = std::chrono::steady_clock::now();
    auto observed = client->stream.remoteEndpoint();
    // The welcome goes through the queue like later frames and carries empty text if the peer
    // address is unavailable.
    enqueue(client, RelayFrame::encode(RelayFrame::Type::welcome,
                                       observed ? formatSocketAddress(unmapped(
                                                      {observed->address(), observed->port()}))
                                                : std::string()));
}

asio::awaitable<void> RelayHub::refuse(const ClientPtr& client, const std::string& reason) {
    // Written directly rather than queued, because no drain is running for a client that has not
    // authenticated.
    co_await client->stream.write(RelayFrame::encode(RelayFrame::Type::refused, reason));
}

asio::awaitable<void> RelayHub::watch(ClientPtr client) {
    while (!client->closed) {
        // The limit switches to idleTimeout once id is set; lastActivity was refreshed at that
        // moment, so the idle span starts at authentication.
        auto limit = client->id ? options_.idleTimeout : options_.authenticationTimeout;
        auto deadline = client->lastActivity + limit;
        if (std::chrono::steady_clock::now() >= deadline) {
            closeClient(client);
            co_return;
        }
        // Sleeps until the current deadline, and on waking the loop recomputes it, so activity in
        // between pushes the close back. closeClient cancels this timer, and the closed check then
        // ends the loop.
        client->watchdog.expires_at(deadline);
        asio::error_code ignored;
        co_await client->watchdog.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
}

void RelayHub::forward(const Client& from, std::span<const std::uint8_t> payload) {
    // A payload shorter than an id is ignored. One exactly an id long forwards an empty datagram,
    // which RelayLink's read loop then skips.
    if (payload.size() < EndpointId::size) {
        return;
    }
    EndpointId::Bytes destination{};
    std::copy_n(payload.begin(), EndpointId::size, destination.begin());
    auto target = byId_.find(EndpointId(destination));
    if (target == byId_.end()) {
        return; // an unknown endpoint: the datagram is lost, as on any network
    }
    // The destination id is replaced with the sender's id so the receiver learns the source;
    // from.id is set because only authenticated clients reach forward.
    enqueue(target->second, RelayFrame::encode(RelayFrame::Type::receive, from.id->bytes(),
                                               payload.subspan(EndpointId::size)));
}

void RelayHub::enqueue(const ClientPtr& client, std::vector<std::uint8_t> frame) {
    // The limit counts whole encoded frames, headers included, and a frame that would exceed it is
    // dropped entirely. For example, with a limit of 1000 and 900 bytes queued, a 200-byte frame
    // is dropped.
    if (client->closed || client->queuedBytes + frame.size() > options_.maxQueuedBytesPerClient) {
        return; // a slow reader loses datagrams instead of filling the relay's memory
    }
    client->queuedBytes += frame.size();
    client->queue.push_back(std::move(frame));
    // The writing flag allows at most one drain per client, so frames go out in queue order
    // without interleaved writes.
    if (!client->writing) {
        client->writing = true;
        asio::co_spawn(context_, drain(client), asio::detached);
    }
}

asio::awaitable<void> RelayHub::drain(ClientPtr client) {
    try {
        while (!client->queue.empty() && !client->closed) {
            auto frame = std::move(client->queue.front());
            client->queue.pop_front();
            // queuedBytes is reduced before the write, so enqueue can accept new frames while this
            // one is in flight.
            client->queuedBytes -= frame.size();
            co_await client->stream.write(frame);
        }
    } catch (const std::exception&) {
        // A failed write closes the client; writing is reset afterwards in every case.
        closeClient(client);
    }
    client->writing = false;
}

void RelayHub::closeClient(const ClientPtr& client) {
    // Returns early on repeat calls, because serve, watch, drain and stop can all reach here for
    // the same client.
    if (client->closed) {
        return;
    }
    client->closed = true;
    if (client->id) {
        // The id entry is erased only if it still maps to this client, so closing a replaced older
        // connection leaves the newer one registered.
        if (auto found = byId_.find(*client->id); found != byId_.end() && found->second == client) {
            byId_.erase(found);
        }
    }
    leavePool(*client);
    client->queue.clear();
    client->queuedBytes = 0;
    client->stream.close();
    client->watchdog.cancel();
    // Coroutines still holding a ClientPtr keep the Client alive until they finish.
    clients_.erase(client);
}

void RelayHub::leavePool(Client& client) {
    // Runs both after authentication and on close, and resetting place makes the second call do
    // nothing.
    if (client.place) {
        unauthenticated_.leave(*client.place);
        byPlace_.erase(*client.place);
        client.place.reset();
    }
}

} // namespace P2P
