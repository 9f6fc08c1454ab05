/*
 * Owns one UDP socket, an optional relay client and every QUIC connection of this side, and routes
 * each datagram that arrives directly or through the relay to a relay discovery answer, a path
 * check, the connection its destination id names, or the handshake gate that may start a new
 * connection. Connections that received something are collected in touched_ and written together
 * by flushTouched inside one socket batch. When the socket is congested, a single coroutine drains
 * it and then has every connection write again. stateChanged_ wakes online, accept and dial
 * waiters when relay state, admissions or closing change. Receiving begins only with start, and
 * start, like the coroutines, calls shared_from_this, so the endpoint must be owned by a
 * shared_ptr.
 */
#include "P2P/Quic/QuicEndpoint.hpp"

#include "P2P/Quic/ApplicationCodes.hpp"
#include "P2P/Quic/LocalAddresses.hpp"
#include "P2P/Quic/PathChallenge.hpp"
#include "P2P/Quic/UdpPath.hpp"
#include "P2P/Relay/CandidateMessage.hpp"
#include "P2P/Relay/RelayPath.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>

namespace P2P {

namespace {

// Caps how many datagrams one receiveAvailable call hands to dispatch before the touched
// connections are written; reaching the cap means more may still be queued.
constexpr std::size_t maxDatagramsPerBatch = 256;

// Without a configured key a fresh one is generated. The id, access secret and TLS identity below
// all derive from this one key.
SecretKey keyOf(const EndpointOptions& options) {
    return options.secretKey ? *options.secretKey : SecretKey::generate();
}

} // namespace

QuicEndpoint::QuicEndpoint(asio::io_context& context, const EndpointOptions& options,
                           RelayMap resolvedRelays, HandshakeLimits handshakeLimits)
    : context_(context), secretKey_(keyOf(options)), id_(secretKey_.publicKey()),
      accessSecret_(secretKey_.accessSecret()), tlsIdentity_(secretKey_),
      protocols_(options.protocols),
      relays_(std::move(resolvedRelays)), settings_{options.handshakeTimeout, options.idleTimeout},
      socket_(context), gate_(handshakeLimits), stateChanged_(context.get_executor()) {
    // Without relays there is no relay client: relayClient() is then empty and every relay step in
    // this file is skipped.
    if (!relays_.empty()) {
        relayClient_ = std::make_shared<RelayClient>(context_, relays_, secretKey_,
                                                     static_cast<RelayClient::Events&>(*this));
    }
}

QuicEndpoint::~QuicEndpoint() {
    if (relayClient_) {
        relayClient_->close();
    }
}

// The receive loop holds the endpoint through self until it ends.
void QuicEndpoint::start() {
    asio::co_spawn(
        context_, [self = shared_from_this()] { return self->receiveLoop(); }, asio::detached);
    if (relayClient_) {
        relayClient_->start();
    }
}

// Lists each usable local IP with the socket's port, plus the public address the relay reported
// when it is not among them already; after close the address carries no direct addresses and no
// relay.
EndpointAddress QuicEndpoint::address() const {
    std::vector<asio::ip::udp::endpoint> direct;
    std::optional<std::string> relayUrl;
    if (!closed_) {
        for (const auto& ip : usableLocalAddresses(socket_.hasIpv6())) {
            direct.emplace_back(ip, socket_.port());
        }
        if (relayClient_) {
            relayUrl = relayClient_->homeUrl();
            // The address the relay sees, for a peer behind another NAT to punch towards.
            auto reported = relayClient_->publicAddress();
            if (reported && std::find(direct.begin(), direct.end(), *reported) == direct.end()) {
                direct.push_back(*reported);
            }
        }
    }
    return {id_, std::move(relayUrl), std::move(direct), accessSecret_};
}

// Without a relay client this returns at once unless the endpoint is closed.
asio::awaitable<void> QuicEndpoint::online() {
    auto self = shared_from_this();
    // Direct addresses are bound from the start; with relays the endpoint is online once it
    // is connected to its home relay.
    while (relayClient_ && !relayClient_->isConnected()) {
        if (closed_) {
            throw TransportError(TransportError::Kind::endpointClosed, "the endpoint is closed");
        }
        co_await stateChanged_.wait();
    }
    if (closed_) {
        throw TransportError(TransportError::Kind::endpointClosed, "the endpoint is closed");
    }
}

asio::awaitable<std::shared_ptr<QuicConnection>> QuicEndpoint::dial(EndpointAddress address,
                                                                    std::string protocol) {
    auto self = shared_from_this();
    if (closed_) {
        throw TransportError(TransportError::Kind::endpointClosed, "the endpoint is closed");
    }
    // The connection is kept in connections_ before the wait, so close and relay events reach it
    // while it is still dialling.
    auto connection = QuicConnection::dial(*this, context_.get_executor(),
                                           {std::move(address), std::move(protocol)}, settings_);
    connections_.insert(connection);
    // Sends what is pending now, not after the next received datagram.
    flushTouched();
    co_await connection->established();
    // Announcing needs admission, which established has just awaited.
    announceCandidates(*connection);
    co_return connection;
}

// Connections that closed while queued are skipped; once the queue is empty and the endpoint
// closed, null is returned instead of an error.
asio::awaitable<std::shared_ptr<QuicConnection>> QuicEndpoint::accept() {
    auto self = shared_from_this();
    for (;;) {
        while (!admitted_.empty()) {
            auto connection = admitted_.front();
            admitted_.pop_front();
            if (!connection->isClosed()) {
                co_return connection;
            }
        }
        if (closed_) {
            co_return nullptr;
        }
        co_await stateChanged_.wait();
    }
}

void QuicEndpoint::close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    // Closes over a copy, because a closing connection may report back through connectionEnded,
    // which erases from connections_.
    auto open = connections_;
    for (const auto& connection : open) {
        connection->close(
            ApplicationCodes::endpointClosed, "endpoint closed",
            TransportError(TransportError::Kind::endpointClosed, "the endpoint was closed"));
    }
    // Cleared after the loop; with closed_ set, registerConnectionId and connectionAdmitted ignore
    // anything that arrives late.
    connections_.clear();
    byConnectionId_.clear();
    admitted_.clear();
    touched_.clear();
    socket_.close();
    if (relayClient_) {
        relayClient_->close();
    }
    stateChanged_.notify();
}

asio::awaitable<void> QuicEndpoint::receiveLoop() {
    auto self = shared_from_this();
    while (!closed_) {
        auto received = socket_.receiveAvailable(
            [this](std::span<std::uint8_t> datagram, const asio::ip::udp::endpoint& from) {
                dispatch(datagram, from);
            },
            maxDatagramsPerBatch);
        flushTouched();
        if (received == maxDatagramsPerBatch) {
            // More may be waiting, and readiness is only reported for new datagrams:
            // read on after letting the loop's other work run.
            co_await asio::post(context_, asio::use_awaitable);
        } else if (!co_await socket_.waitReadable()) {
            // The socket can no longer be waited on, so the loop ends even though closed_ is not
            // set.
            break;
        }
    }
}

// The order of checks matters: discovery answers and path checks are not QUIC packets, known
// connections come before the gate, and the gate sees only datagrams no connection claims.
void QuicEndpoint::dispatch(std::span<std::uint8_t> datagram, const asio::ip::udp::endpoint& from) {
    if (relayClient_ && relayClient_->takeDiscoveryAnswer(datagram, from)) {
        return;
    }
    if (auto id = PathChallenge::destinationId(datagram)) {
        auto found = byConnectionId_.find(*id);
        if (found != byConnectionId_.end()) {
            auto connection = found->second;
            connection->receivePathCheck(datagram, from);
            touched_.insert(connection);
        }
        // A path check for an unknown connection id is dropped and never reaches the gate.
        return;
    }
    if (auto connection = connectionFor(datagram)) {
        connection->receive(datagram, from);
        touched_.insert(connection);
        return;
    }
    if (!acceptsConnections()) {
        return;
    }
    auto verdict = gate_.consider(datagram, from);
    if (auto* retry = std::get_if<HandshakeGate::RetryPacket>(&verdict)) {
        // An empty retry packet means the gate chose to send nothing back.
        if (!retry->empty()) {
            socket_.send(from, *retry);
        }
    } else if (auto* start = std::get_if<HandshakeGate::Start>(&verdict)) {
        // The first datagram opens a connection whose path is this sender's address over the UDP
        // socket.
        open({datagram, std::move(*start), std::make_unique<UdpPath>(socket_, from), from});
    }
}

// Candidate messages are tried first, since they travel only through the relay; touched
// connections are flushed here because relayed datagrams arrive outside the receive loop's
// batches.
void QuicEndpoint::relayDatagram(const EndpointId& from, std::span<std::uint8_t> datagram) {
    if (auto candidates = CandidateMessage::parse(datagram)) {
        takeCandidates(from, *candidates);
        flushTouched();
        return;
    }
    if (PathChallenge::destinationId(datagram)) {
        return; // path checks travel only on direct paths
    }
    if (auto connection = connectionFor(datagram)) {
        connection->receiveRelayed(datagram, from);
        touched_.insert(connection);
    } else if (acceptsConnections()) {
        if (auto start = gate_.considerRelayed(datagram)) {
            // A relayed peer has no usable UDP address, so QUIC is shown the fixed relayedAddress
            // and packets go back through the relay.
            open({datagram, std::move(*start), std::make_unique<RelayPath>(relayClient_, from),
                  QuicConnection::relayedAddress});
        }
    }
    flushTouched();
}

// Reads the destination connection id, expecting connectionIdLength bytes for short headers; a
// datagram that does not decode belongs to no connection.
std::shared_ptr<QuicConnection>
QuicEndpoint::connectionFor(std::span<const std::uint8_t> datagram) const {
    ngtcp2_version_cid ids;
    if (ngtcp2_pkt_decode_version_cid(&ids, datagram.data(), datagram.size(),
                                      QuicConnection::connectionIdLength) != 0) {
        return nullptr;
    }
    auto found = byConnectionId_.find(std::span<const std::uint8_t>(ids.dcid, ids.dcidlen));
    return found == byConnectionId_.end() ? nullptr : found->second;
}

void QuicEndpoint::open(QuicConnection::Opening opening) {
    // acceptInitial may return none, when the packet did not start a handshake after all, or
    // throw; either way the datagram is dropped.
    try {
        if (auto connection = QuicConnection::acceptInitial(
                *this, context_.get_executor(), std::move(opening), protocols_, settings_)) {
            connections_.insert(connection);
            touched_.insert(connection);
        }
    } catch (const TransportError&) {
        // A packet that cannot start a connection is dropped like any stray datagram.
    }
}

void QuicEndpoint::relayStateChanged() {
    // Announces first, so peers hear of changed addresses even when the relay is unreachable.
    announceToAll();
    if (relayClient_ && relayClient_->isUnreachable()) {
        // A copy, because relayUnreachable may close connections, which then leave connections_.
        auto open = connections_;
        for (const auto& connection : open) {
            connection->relayUnreachable();
        }
    }
    stateChanged_.notify();
}

void QuicEndpoint::directPathSilent() {
    if (relayClient_ && !closed_) {
        relayClient_->refreshPublicAddress();
    }
}

void QuicEndpoint::announceCandidates(const QuicConnection& connection) {
    const auto& peer = connection.remoteId();
    // Only an admitted connection with a known peer id is told; the message carries this side's
    // direct addresses and travels through the relay.
    if (closed_ || !relayClient_ || !peer || !connection.isAdmitted()) {
        return;
    }
    relayClient_->send(*peer, CandidateMessage::encode(address().directAddresses));
}

void QuicEndpoint::announceToAll() {
    if (closed_ || !relayClient_ || !relayClient_->isConnected()) {
        return;
    }
    auto candidates = address().directAddresses;
    // Nothing is sent while the direct addresses equal the last announced set, so repeated relay
    // events cause no traffic.
    if (candidates == announced_) {
        return;
    }
    announced_ = candidates;
    for (const auto& connection : connections_) {
        announceCandidates(*connection);
        // The peer probes the new addresses; probing back opens this side's NAT to it.
        connection->probeCandidates();
    }
}

void QuicEndpoint::takeCandidates(const EndpointId& from,
                                  const std::vector<asio::ip::udp::endpoint>& candidates) {
    // The relay vouches for the sender's id. A dialler's peer is the id it dialled, and
    // a listener's is known once the dialler proved its access.
    for (const auto& connection : connections_) {
        // A listener's connection is matched only after admission, since before that the dialler
        // has not proved the id.
        if ((connection->isDialler() || connection->isAdmitted()) &&
            connection->remoteId() == from) {
            connection->addCandidates(candidates);
            touched_.insert(connection);
        }
    }
}

void QuicEndpoint::sendDiscoveryProbe(const asio::ip::udp::endpoint& relay,
                                      std::span<const std::uint8_t> probe) {
    socket_.send(relay, probe);
}

void QuicEndpoint::flushTouched() {
    // Moved out and then cleared, since a moved-from set is only valid and could still hold
    // entries; writes during the loop may add to touched_ afresh.
    auto touched = std::move(touched_);
    touched_.clear();
    {
        // All writes happen inside one batch, which ends at the closing brace before the backlog
        // is checked.
        UdpSocket::Batch batch(socket_);
        for (const auto& connection : touched) {
            connection->write();
        }
    }
    drainSocket();
}

void QuicEndpoint::drainSocket() {
    // draining_ lets only one drain coroutine run at a time; nothing happens while the socket is
    // not congested.
    if (draining_ || !socket_.congested()) {
        return;
    }
    draining_ = true;
    asio::co_spawn(
        context_,
        [self = shared_from_this()]() -> asio::awaitable<void> {
            bool drained = co_await self->socket_.drainBacklog();
            self->draining_ = false;
            // After a drain every connection writes, since any of them may have been held back;
            // drainSocket then runs again in case those writes congested the socket once more.
            if (drained) {
                auto open = self->connections_;
                for (const auto& connection : open) {
                    connection->write();
                }
                self->drainSocket();
            }
        },
        asio::detached);
}

void QuicEndpoint::registerConnectionId(std::span<const std::uint8_t> id,
                                        const std::shared_ptr<QuicConnection>& connection) {
    // After close no id is registered, so late packets find no connection.
    if (!closed_) {
        byConnectionId_[{id.begin(), id.end()}] = connection;
    }
}

void QuicEndpoint::forgetConnectionId(std::span<const std::uint8_t> id) {
    byConnectionId_.erase({id.begin(), id.end()});
}

void QuicEndpoint::connectionAdmitted(const std::shared_ptr<QuicConnection>& connection) {
    if (closed_) {
        return;
    }
    admitted_.push_back(connection);
    announceCandidates(*connection);
    stateChanged_.notify();
}

void QuicEndpoint::connectionEnded(const std::shared_ptr<QuicConnection>& connection) {
    for (const auto& id : connection->connectionIds()) {
        auto found = byConnectionId_.find(id);
        // An id is erased only while it still maps to this connection, so an entry that now names
        // another connection stays.
        if (found != byConnectionId_.end() && found->second == connection) {
            byConnectionId_.erase(found);
        }
    }
    connections_.erase(connection);
    touched_.erase(connection);
}

} // namespace P2P
