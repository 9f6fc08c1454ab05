/*
 * Runs one QUIC connection on top of ngtcp2 and a gnutls-backed TlsSession, over a PathSet of
 * direct UDP and relay paths that decides where each datagram goes, while ngtcp2 sees one fixed
 * path. dial() builds the client side and acceptInitial() the server side from its first Initial
 * datagram. Inbound datagrams enter through receive(), receiveRelayed() or receivePathCheck() and
 * reach ngtcp2 via readPacket(). write() turns queued stream data into packets in bursts and hands
 * them to the path set, and one timer, driven by ngtcp2's expiry and the next path probe, calls
 * onTimer() to retransmit and probe. Every ending funnels into terminate(): graceful closes go
 * closeWhenSent() → closeIfSent()/deadline → closePending() → close() → terminate().
 */
#include "P2P/Quic/QuicConnection.hpp"

#include "P2P/Quic/ApplicationCodes.hpp"
#include "P2P/Quic/Clock.hpp"
#include "P2P/Quic/CloseError.hpp"
#include "P2P/Quic/UdpPath.hpp"
#include "P2P/Quic/UdpSocket.hpp"
#include "P2P/Relay/RelayPath.hpp"

#include <asio/post.hpp>
#include <gnutls/crypto.h>

#include <algorithm>

namespace P2P {

namespace {

// Size of sendBuffer_: sendConnectionClose() may use all of it, while write() limits each packet
// to the connection's current maximum UDP payload.
constexpr std::size_t maxDatagramBytes = 65536;
// Upper bound on packets per write() turn. The real limit is the send quantum divided by the
// payload size, clamped to 1..64: a 12000-byte quantum with 1200-byte packets allows 10.
constexpr std::size_t maxPacketsPerWrite = 64;

// Fills `length` random bytes from the gnutls nonce generator into a fixed-size ngtcp2_cid, so
// length must not exceed NGTCP2_MAX_CIDLEN.
ngtcp2_cid randomConnectionId(std::size_t length) {
    ngtcp2_cid id{};
    id.datalen = length;
    gnutls_rnd(GNUTLS_RND_NONCE, id.data, length);
    return id;
}

// The returned path points into the two endpoints' storage, so they must outlive it; callers pass
// the members ngtcp2Local_ and ngtcp2Remote_ for that reason.
ngtcp2_path pathOf(asio::ip::udp::endpoint& local, asio::ip::udp::endpoint& remote) {
    return {{local.data(), static_cast<ngtcp2_socklen>(local.size())},
            {remote.data(), static_cast<ngtcp2_socklen>(remote.size())},
            nullptr};
}

// printf-style sink for ngtcp2's log lines; it writes a newline after each message.
void logToStderr(void*, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
}

} // namespace

// Only wires up connRef_ so TLS callbacks can reach conn_ through user_data; conn_ stays null
// until makeTransport() runs, which dial() and acceptInitial() do before any read or write.
QuicConnection::QuicConnection(ConnectionHost& host, const asio::any_io_executor& executor,
                               bool isServer)
    : host_(host), executor_(executor), isServer_(isServer), timer_(executor),
      sendBuffer_(maxDatagramBytes), stateChanged_(executor) {
    connRef_.user_data = this;
    connRef_.get_conn = [](ngtcp2_crypto_conn_ref* ref) {
        return static_cast<QuicConnection*>(ref->user_data)->conn_;
    };
}

// conn_ is still null here when makeTransport() threw or never ran.
QuicConnection::~QuicConnection() {
    if (conn_ != nullptr) {
        ngtcp2_conn_del(conn_);
    }
}

// Creates the ngtcp2 connection and its TLS session. `opening` is dereferenced on the server side
// and must be non-null there; the client passes nullptr. ngtcp2Local_ and ngtcp2Remote_ must
// already be set.
void QuicConnection::makeTransport(const ngtcp2_cid& dcid, const ngtcp2_cid& scid,
                                   std::uint32_t version, const ConnectionSettings& settings,
                                   const std::vector<std::string>& protocols,
                                   std::optional<EndpointId> expectedPeer,
                                   const HandshakeGate::Start* opening) {
    handshakeTimeout_ = settings.handshakeTimeout;
    ngtcp2_settings quicSettings;
    ngtcp2_settings_default(&quicSettings);
    // Uses the same quicNow() clock as every read, write and expiry check, so ngtcp2's timestamps
    // stay comparable.
    quicSettings.initial_ts = quicNow();
    quicSettings.cc_algo = NGTCP2_CC_ALGO_CUBIC;
    // Flow-window ceilings: 24 MiB for the whole connection and 16 MiB per stream.
    quicSettings.max_window = 24 << 20;
    quicSettings.max_stream_window = 16 << 20;
    quicSettings.handshake_timeout =
        static_cast<ngtcp2_duration>(settings.handshakeTimeout.count());
    // Transport logging is on only while this environment variable is set, whatever its value.
    if (std::getenv("ZEMBLY_P2P_LOG") != nullptr) {
        quicSettings.log_printf = logToStderr;
    }

    ngtcp2_transport_params params;
    ngtcp2_transport_params_default(&params);
    // Requests a peer may have open at once on one connection (each stream carries one): a
    // phone needs a few; what they may hold is bounded by their number. More are granted as
    // streams end.
    params.initial_max_streams_bidi = 16;
    params.initial_max_streams_uni = 1; // the access-proof stream
    // 1 MiB per bidirectional stream in each direction, 1 KiB for the unidirectional stream, 8 MiB
    // across the whole connection.
    params.initial_max_stream_data_bidi_local = 1 << 20;
    params.initial_max_stream_data_bidi_remote = 1 << 20;
    params.initial_max_stream_data_uni = 1 << 10;
    params.initial_max_data = 8 << 20;
    params.max_idle_timeout = static_cast<ngtcp2_duration>(settings.idleTimeout.count());
    // Lets the peer hand this side up to 7 connection ids at once.
    params.active_connection_id_limit = 7;

    auto callbackTable = callbacks(isServer_);
    // Built from the member endpoints, which the caller set just before.
    auto path = pathOf(ngtcp2Local_, ngtcp2Remote_);
    int result = 0;
    if (isServer_) {
        // The Initial's token goes to ngtcp2 so it can validate a Retry round trip.
        quicSettings.token = opening->header.token;
        if (opening->originalDestination) {
            // The client came back with a Retry token: both ids go into the transport
            // parameters, so that it knows the Retry came from this server.
            params.original_dcid = *opening->originalDestination;
            params.retry_scid = opening->header.dcid;
            params.retry_scid_present = 1;
        } else {
            // Without a Retry, the original destination id is the one the client put in this
            // Initial.
            params.original_dcid = opening->header.dcid;
        }
        // A fresh random stateless reset token for each server connection.
        params.stateless_reset_token_present = 1;
        gnutls_rnd(GNUTLS_RND_NONCE, params.stateless_reset_token,
                   sizeof params.stateless_reset_token);
        result = ngtcp2_conn_server_new(&conn_, &dcid, &scid, &path, version, &callbackTable,
                                        &quicSettings, &params, nullptr, this);
    } else {
        result = ngtcp2_conn_client_new(&conn_, &dcid, &scid, &path, version, &callbackTable,
                                        &quicSettings, &params, nullptr, this);
    }
    if (result != 0) {
        throw TransportError(TransportError::Kind::handshakeFailed,
                             std::string("cannot create a QUIC connection: ") +
                                 ngtcp2_strerror(result));
    }
    // The server passes no expected peer; the client passes the dialled endpoint id, which
    // TlsSession uses for peerIdMismatch().
    tls_ = std::make_unique<TlsSession>(
        TlsSession::Config{isServer_ ? TlsSession::Role::server : TlsSession::Role::client,
                           host_.tlsIdentity(), protocols, expectedPeer},
        &connRef_);
    // Before the first write: the client's first callback already runs the TLS handshake.
    ngtcp2_conn_set_tls_native_handle(conn_, tls_->native());
    // Keep-alive at a third of the idle timeout: with 30 s idle, a ping goes out after 10 s of
    // quiet, so the peer hears from this side before the idle limit.
    ngtcp2_conn_set_keep_alive_timeout(
        conn_, static_cast<ngtcp2_duration>(settings.idleTimeout.count() / 3));
}

std::shared_ptr<QuicConnection> QuicConnection::dial(ConnectionHost& host,
                                                     const asio::any_io_executor& executor,
                                                     const DialRequest& request,
                                                     const ConnectionSettings& settings) {
    // The relay is used only when the address names a relay URL and the host has a relay client;
    // with neither that nor a direct address the dial fails at once.
    auto relay = request.address.relayUrl ? host.relayClient() : nullptr;
    if (request.address.directAddresses.empty() && !relay) {
        throw TransportError(TransportError::Kind::noPath,
                             "no direct address and no relay to reach " +
                                 request.address.id.toString());
    }
    auto connection = std::make_shared<QuicConnection>(host, executor, false);
    connection->peerAccessSecret_ = request.address.accessSecret;
    auto now = PathSet::Clock::now();
    // Every direct address, and the relay if any, become candidate paths with one shared
    // timestamp.
    for (const auto& address : request.address.directAddresses) {
        connection->paths_.add(std::make_unique<UdpPath>(host.socket(), address),
                               PathSet::Origin::candidate, now);
    }
    if (relay) {
        connection->paths_.add(std::make_unique<RelayPath>(relay, request.address.id),
                               PathSet::Origin::candidate, now);
    }
    // QUIC sees one fixed path; the path set below it decides where datagrams go.
    connection->ngtcp2Local_ = {asio::ip::address_v6::any(), host.socket().port()};
    connection->ngtcp2Remote_ = request.address.directAddresses.empty()
                                    ? relayedAddress
                                    : request.address.directAddresses.front();
    // 18 random bytes as the first destination id. This side's own id uses connectionIdLength,
    // which startPathChecks() later requires of the peer's id.
    auto dcid = randomConnectionId(18);
    auto scid = randomConnectionId(connectionIdLength);
    connection->makeTransport(dcid, scid, NGTCP2_PROTO_VER_V1, settings, {request.protocol},
                              request.address.id, nullptr);
    // Registered only after makeTransport() succeeded. shared_from_this() inside registerId()
    // works because the connection is owned by make_shared.
    connection->registerId({scid.data, scid.datalen});
    if (relay) {
        // The dial watch runs only when a relay path exists, since its checks are about the relay.
        connection->watchDial(request.address.id.toString(), request.address.relayUrl);
    }
    // Sends the client's first Initial; write() also arms the timer.
    connection->write();
    return connection;
}

// First wake-up at started_ + directGrace; checkDial() then re-arms once more for
// unansweredDialLimit.
void QuicConnection::watchDial(std::string peer, std::optional<std::string> peerRelayUrl) {
    dialledPeer_ = std::move(peer);
    peerRelayUrl_ = std::move(peerRelayUrl);
    dialWatch_.emplace(executor_, started_ + directGrace);
    // A weak pointer, so the wait does not keep the connection alive. terminate() cancels it, and
    // the error then skips checkDial().
    dialWatch_->async_wait([weak = weak_from_this()](const asio::error_code& error) {
        if (auto self = weak.lock(); !error && self) {
            self->checkDial();
        }
    });
}

// Runs only until the handshake completes. An unreachable relay is handled first, then the watch
// re-arms to the later deadline, and only after that deadline can it declare the peer not found.
void QuicConnection::checkDial() {
    if (isClosed() || handshakeCompleted_) {
        return;
    }
    auto relay = host_.relayClient();
    if (relay && relay->isUnreachable()) {
        relayUnreachable();
        return;
    }
    // E.g. if directGrace is 3 s and unansweredDialLimit 10 s, the first call at 3 s re-arms to 10
    // s and the second call falls through.
    auto deadline = started_ + unansweredDialLimit;
    if (std::chrono::steady_clock::now() < deadline) {
        dialWatch_->expires_at(deadline);
        dialWatch_->async_wait([weak = weak_from_this()](const asio::error_code& error) {
            if (auto self = weak.lock(); !error && self) {
                self->checkDial();
            }
        });
        return;
    }
    // Through any other relay the peer cannot be found anyway; the dial's own time limit
    // decides then, as it does while this endpoint's relay link is still being made.
    if (relay && relay->isConnected() && relay->homeUrl() == peerRelayUrl_ &&
        !paths_.heardFromPeer()) {
        terminate(TransportError(
            TransportError::Kind::peerNotFound,
            "no answer from " + dialledPeer_ + " at its relay " + peerRelayUrl_.value_or("") +
                " or its direct addresses: the address is out of date (the endpoint's key "
                "changed) or the endpoint is offline"));
    }
}

// Matters only while the path set depends on the relay; a connection carried by a direct path
// ignores relay loss.
void QuicConnection::relayUnreachable() {
    if (isClosed() || !paths_.dependsOnRelay()) {
        return;
    }
    if (!handshakeCompleted_ && std::chrono::steady_clock::now() < started_ + directGrace) {
        return; // checkDial() decides once the direct addresses had their chance
    }
    auto relay = host_.relayClient();
    // The relay's last error, when it has one, explains the failure.
    std::string reason = relay && relay->lastError() ? relay->lastError()->what()
                                                     : std::string("the relay cannot be reached");
    terminate(
        TransportError(TransportError::Kind::noPath,
                       "no path to the peer: " + reason +
                           (handshakeCompleted_ ? ", and no direct path carries the connection"
                                                : ", and none of its direct addresses answered")));
}

// Server side: builds the connection from the first Initial datagram and returns null if reading
// it already ended the connection.
std::shared_ptr<QuicConnection>
QuicConnection::acceptInitial(ConnectionHost& host, const asio::any_io_executor& executor,
                              Opening opening, const std::vector<std::string>& protocols,
                              const ConnectionSettings& settings) {
    const auto& header = opening.start.header;
    auto connection = std::make_shared<QuicConnection>(host, executor, true);
    // The arrival path is the first path added to this fresh set, and it is the one receivedOn(0,
    // ...) credits below.
    connection->paths_.add(std::move(opening.arrivedOn), PathSet::Origin::candidate,
                           PathSet::Clock::now());
    connection->ngtcp2Local_ = {asio::ip::address_v6::any(), host.socket().port()};
    connection->ngtcp2Remote_ = opening.quicRemote;
    auto scid = randomConnectionId(connectionIdLength);
    // The server's destination id is the client's source id, and the version is the one the client
    // chose.
    connection->makeTransport(header.scid, scid, header.version, settings, protocols, std::nullopt,
                              &opening.start);
    connection->handshakePlaces_ = std::move(opening.start.places);
    // Both ids are registered before the datagram is read, so the host can route the client's next
    // packets and callbacks during the read find the connection.
    connection->registerId({scid.data, scid.datalen});
    // The client keeps using its own random destination id until it learns ours.
    connection->registerId({header.dcid.data, header.dcid.datalen});
    if (connection->readPacket(opening.datagram)) {
        connection->paths_.receivedOn(0, opening.datagram.size());
    }
    // A packet that decrypted and still failed (a broken ClientHello, a protocol this
    // listener does not speak) ended the connection already: nothing of it stays.
    return connection->isClosed() ? nullptr : connection;
}

// Keeps a copy of each id in connectionIds_ and hands the host a shared pointer, which keeps this
// connection alive while the id is registered.
void QuicConnection::registerId(std::span<const std::uint8_t> id) {
    connectionIds_.emplace_back(id.begin(), id.end());
    host_.registerConnectionId(id, shared_from_this());
}

// Common entry for every inbound QUIC datagram. It always passes the fixed path pair, so ngtcp2
// never sees a migration. It returns false when closed or on error, and handleError() may already
// have terminated the connection by then.
bool QuicConnection::readPacket(std::span<std::uint8_t> datagram) {
    if (isClosed()) {
        return false;
    }
    auto path = pathOf(ngtcp2Local_, ngtcp2Remote_);
    ngtcp2_pkt_info info{};
    int result =
        ngtcp2_conn_read_pkt(conn_, &path, &info, datagram.data(), datagram.size(), quicNow());
    if (result != 0) {
        handleError(result);
        return false;
    }
    return true;
}

// The relay path is looked up, or created from the sender id, only after the packet was read
// successfully; without a relay client the packet is read but credited to no path.
void QuicConnection::receiveRelayed(std::span<std::uint8_t> datagram, const EndpointId& from) {
    if (!readPacket(datagram)) {
        return;
    }
    auto index = paths_.findRelay();
    if (!index) {
        auto relay = host_.relayClient();
        if (!relay) {
            return;
        }
        index = paths_.add(std::make_unique<RelayPath>(relay, from), PathSet::Origin::candidate,
                           PathSet::Clock::now());
    }
    paths_.receivedOn(*index, datagram.size());
}

// A sender address not seen before is added as a path before the read. arrivalPath_ is set only
// for the duration of readPacket(), so callbacks such as startPathChecks() know which path carried
// the packet.
void QuicConnection::receive(std::span<std::uint8_t> datagram,
                             const asio::ip::udp::endpoint& from) {
    if (isClosed()) {
        return;
    }
    // QUIC also takes in replayed and undecryptable packets: a new address is only a
    // candidate, which counts once it answered a challenge.
    auto index = directPath(from);
    arrivalPath_ = index;
    bool read = readPacket(datagram);
    arrivalPath_.reset();
    if (read && index) {
        paths_.receivedOn(*index, datagram.size());
    }
}

// Path-check datagrams bypass QUIC. One that fails authentication is dropped before any path is
// looked up or added.
void QuicConnection::receivePathCheck(std::span<const std::uint8_t> datagram,
                                      const asio::ip::udp::endpoint& from) {
    if (isClosed()) {
        return;
    }
    auto message = paths_.authenticate(datagram);
    if (!message) {
        return;
    }
    if (auto index = directPath(from)) {
        paths_.receivedCheck(*index, *message, datagram.size(), PathSet::Clock::now());
    }
}

// Returns the existing path for the address, or adds one with Origin::sender, as opposed to the
// candidates a dial or addCandidates() supply.
std::optional<std::size_t> QuicConnection::directPath(const asio::ip::udp::endpoint& address) {
    if (auto index = paths_.findDirect(address)) {
        return index;
    }
    return paths_.add(std::make_unique<UdpPath>(host_.socket(), address), PathSet::Origin::sender,
                      PathSet::Clock::now());
}

// The challenge key comes from the TLS exporter with a fixed label, so both sides derive the same
// key only after the handshake. The id is the peer's current connection id.
void QuicConnection::startPathChecks() {
    static_assert(PathChallenge::idLength == connectionIdLength);
    const auto* peerId = ngtcp2_conn_get_dcid(conn_);
    // A peer whose id length differs from connectionIdLength gets no path checks.
    if (peerId->datalen != PathChallenge::idLength) {
        return; // not a peer of this transport: its handshake path stays the one path
    }
    auto secret = tls_->exportKeyingMaterial(std::string(ApplicationCodes::pathCheckLabel),
                                             PathChallenge::Key{}.size());
    PathChallenge::Key key{};
    PathChallenge::ConnectionId id{};
    std::copy(secret.begin(), secret.end(), key.begin());
    std::copy_n(peerId->data, id.size(), id.begin());
    paths_.startChecking(
        PathChallenge(key, isServer_ ? PathChallenge::Role::listener : PathChallenge::Role::dialler,
                      id),
        arrivalPath_);
}

// New addresses become candidate paths and are probed at once.
void QuicConnection::addCandidates(const std::vector<asio::ip::udp::endpoint>& candidates) {
    if (isClosed()) {
        return;
    }
    auto now = PathSet::Clock::now();
    for (const auto& candidate : candidates) {
        paths_.add(std::make_unique<UdpPath>(host_.socket(), candidate), PathSet::Origin::candidate,
                   now);
    }
    probeCandidates();
}

void QuicConnection::probeCandidates() {
    if (isClosed()) {
        return;
    }
    auto now = PathSet::Clock::now();
    // The timer is re-armed after probing so it also wakes for the next probe time.
    paths_.startProbing(now);
    paths_.probe(now);
    armTimer();
}

// Coalesces write requests into one posted write(). The flag is cleared before write() runs, so
// that write() can schedule the next one.
void QuicConnection::scheduleWrite() {
    if (writeScheduled_ || isClosed()) {
        return;
    }
    writeScheduled_ = true;
    asio::post(executor_, [self = shared_from_this()] {
        self->writeScheduled_ = false;
        self->write();
    });
}

void QuicConnection::write() {
    if (isClosed() || ngtcp2_conn_is_in_closing_period(conn_) ||
        ngtcp2_conn_is_in_draining_period(conn_)) {
        return;
    }
    // Nothing is produced while the socket is congested; the host calls write() again once it
    // drains.
    if (host_.socket().congested()) {
        host_.socketCongested(); // calls write() again once the socket drained
        return;
    }
    ngtcp2_path_storage pathStorage;
    ngtcp2_path_storage_zero(&pathStorage);
    ngtcp2_pkt_info info;
    auto now = quicNow();
    auto maxPayload = ngtcp2_conn_get_max_tx_udp_payload_size(conn_);
    auto maxPackets = std::clamp<std::size_t>(ngtcp2_conn_get_send_quantum(conn_) / maxPayload, 1,
                                              maxPacketsPerWrite);
    std::size_t packets = 0;
    // The batch is ended explicitly before the checks after the loop.
    std::optional<UdpSocket::Batch> batch(std::in_place, host_.socket());
    auto streamIt = streams_.begin();
    // Round-robin over streams: each call resumes after the stream it last returned, wraps around,
    // visits each stream at most once, and returns null when none has data, in which case ngtcp2
    // writes only control frames.
    auto nextStream = [&]() -> QuicStream* {
        for (std::size_t visited = 0; visited < streams_.size(); ++visited) {
            if (streamIt == streams_.end()) {
                streamIt = streams_.begin();
            }
            auto* stream = streamIt->second.get();
            ++streamIt;
            if (stream->wantsToSend()) {
                return stream;
            }
        }
        return nullptr;
    };
    while (packets < maxPackets) {
        QuicStream* stream = nextStream();
        std::array<ngtcp2_vec, 16> vectors{};
        std::size_t vectorCount = 0;
        // With MORE, ngtcp2 returns NGTCP2_ERR_WRITE_MORE while the packet still has room, so the
        // loop packs the next stream's data into the same packet.
        std::uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
        bool allUnsent = false;
        if (stream != nullptr) {
            vectorCount = stream->unsentVectors(vectors.data(), vectors.size(), allUnsent);
            // FIN goes only with a call that carries every remaining byte, so it never rides on
            // partial data.
            if (stream->finQueued() && allUnsent) {
                flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
            }
        }
        ngtcp2_ssize streamBytes = -1;
        auto written = ngtcp2_conn_writev_stream(
            conn_, &pathStorage.path, &info, sendBuffer_.data(), maxPayload, &streamBytes, flags,
            stream != nullptr ? stream->id() : -1, vectors.data(), vectorCount, now);
        // streamBytes counts the bytes ngtcp2 accepted, even on WRITE_MORE; −1 means none.
        if (stream != nullptr && streamBytes >= 0) {
            stream->markSent(static_cast<std::size_t>(streamBytes));
            if ((flags & NGTCP2_WRITE_STREAM_FLAG_FIN) && !stream->hasUnsentBytes()) {
                stream->markFinSent();
            }
        }
        // WRITE_MORE and skipped streams do not count toward `packets`; only finished packets do.
        if (written < 0) {
            if (written == NGTCP2_ERR_WRITE_MORE) {
                continue;
            }
            // The stream is flagged as flow-blocked and the loop moves on to the next one.
            if (written == NGTCP2_ERR_STREAM_DATA_BLOCKED) {
                stream->setFlowBlocked(true);
                continue;
            }
            // The stream's write side is gone, so its pending sends fail with streamReset.
            if (written == NGTCP2_ERR_STREAM_SHUT_WR || written == NGTCP2_ERR_STREAM_NOT_FOUND) {
                stream->failSending(
                    TransportError(TransportError::Kind::streamReset, "the stream was closed"));
                continue;
            }
            // Any other error is fatal to the connection.
            handleError(static_cast<int>(written));
            return;
        }
        // Zero bytes means ngtcp2 has nothing more to send right now.
        if (written == 0) {
            break;
        }
        // pathStorage is ignored: the path set picks the destination for each packet.
        paths_.send({sendBuffer_.data(), static_cast<std::size_t>(written)});
        ++packets;
        if (host_.socket().congested()) {
            break;
        }
    }
    batch.reset();
    if (host_.socket().congested()) {
        host_.socketCongested();
    }
    // Tells the host when the path set reports that a direct path went silent.
    if (paths_.takeSilence()) {
        host_.directPathSilent();
    }
    // ngtcp2 before 0.14 paces with its initial RTT guess until the first RTT sample,
    // which holds the handshake's last flight back by about 20 ms: pace only after it.
    ngtcp2_conn_stat stats;
    ngtcp2_conn_get_conn_stat(conn_, &stats);
    // first_rtt_sample_ts stays UINT64_MAX until the first RTT sample.
    if (stats.first_rtt_sample_ts != UINT64_MAX) {
        ngtcp2_conn_update_pkt_tx_time(conn_, now);
    }
    // A full burst suggests more is waiting, so another turn is posted instead of looping on.
    if (packets == maxPackets) {
        // A full burst went out: let the loop's other work run, then go on writing.
        scheduleWrite();
    }
    // Re-armed after every write, since sending changes ngtcp2's expiry.
    armTimer();
}

// Waits until the earlier of ngtcp2's expiry (capped at an hour; zero once it has passed) and the
// next path probe. E.g. expiry in 25 ms and a probe due in 10 ms fire after 10 ms, and onTimer()
// works out which one is due.
void QuicConnection::armTimer() {
    auto expiry = ngtcp2_conn_get_expiry(conn_);
    auto now = quicNow();
    auto wait = std::chrono::nanoseconds(
        expiry > now ? std::min<std::uint64_t>(expiry - now, 3600ULL * NGTCP2_SECONDS) : 0);
    auto probeNow = PathSet::Clock::now();
    if (auto probe = paths_.nextProbe(probeNow)) {
        wait = std::min(wait, std::max(std::chrono::nanoseconds(0), *probe - probeNow));
    }
    // Resetting the expiry aborts any pending wait, whose handler sees the error and does nothing.
    timer_.expires_after(wait);
    timer_.async_wait([weak = weak_from_this()](const asio::error_code& error) {
        auto self = weak.lock();
        if (!error && self) {
            self->onTimer();
        }
    });
}

void QuicConnection::onTimer() {
    if (isClosed()) {
        return;
    }
    auto now = quicNow();
    // The timer may have woken only for a probe, so expiry is handled only when it is actually
    // due.
    if (ngtcp2_conn_get_expiry(conn_) <= now) {
        if (int result = ngtcp2_conn_handle_expiry(conn_, now); result != 0) {
            handleError(result);
            return;
        }
    }
    paths_.probe(PathSet::Clock::now());
    write();
}

// Maps an ngtcp2 error to how the connection ends. Draining, idle or handshake timeout, and
// dropped connections end without sending anything. All others send CONNECTION_CLOSE first and are
// then classified in order: peer id mismatch, missing protocol, TLS alert, generic error.
void QuicConnection::handleError(int error) {
    using Kind = TransportError::Kind;
    if (isClosed()) {
        return;
    }
    switch (error) {
    case NGTCP2_ERR_DRAINING:
        handlePeerClose();
        return;
    case NGTCP2_ERR_IDLE_CLOSE:
    case NGTCP2_ERR_HANDSHAKE_TIMEOUT:
        // The same ngtcp2 timeouts read as a lost connection after the handshake and as a timeout
        // before it.
        terminate(handshakeCompleted_
                      ? TransportError(Kind::connectionLost, "the peer stopped answering")
                      : TransportError(Kind::timedOut, "no answer from the peer"));
        return;
    case NGTCP2_ERR_DROP_CONN:
        terminate(TransportError(Kind::connectionLost, "the connection was dropped"));
        return;
    default:
        break;
    }
    ngtcp2_connection_close_error reason;
    ngtcp2_connection_close_error_default(&reason);
    // On a crypto error the close carries the TLS alert as its transport error.
    if (error == NGTCP2_ERR_CRYPTO) {
        ngtcp2_connection_close_error_set_transport_error_tls_alert(
            &reason, ngtcp2_conn_get_tls_alert(conn_), nullptr, 0);
    } else {
        ngtcp2_connection_close_error_set_transport_error_liberr(&reason, error, nullptr, 0);
    }
    sendConnectionClose(reason);
    if (tls_ && tls_->peerIdMismatch()) {
        terminate(
            TransportError(Kind::peerIdMismatch, "the peer is not the endpoint that was dialled"));
    } else if (protocolMissing_) {
        terminate(TransportError(Kind::protocolMismatch, "the peer chose no protocol"));
    } else if (error == NGTCP2_ERR_CRYPTO) {
        terminate(TransportError(Kind::handshakeFailed,
                                 "TLS handshake failed (alert " +
                                     std::to_string(ngtcp2_conn_get_tls_alert(conn_)) + ")"));
    } else {
        terminate(TransportError(Kind::connectionLost,
                                 std::string("QUIC error: ") + ngtcp2_strerror(error)));
    }
}

// Reports the error code and reason the peer's CONNECTION_CLOSE carried.
void QuicConnection::handlePeerClose() {
    ngtcp2_connection_close_error close;
    ngtcp2_conn_get_connection_close_error(conn_, &close);
    terminate(errorFromPeerClose(close));
}

// Skipped once ngtcp2 is closing or draining; otherwise the close packet may use the whole send
// buffer.
void QuicConnection::sendConnectionClose(const ngtcp2_connection_close_error& reason) {
    if (ngtcp2_conn_is_in_closing_period(conn_) || ngtcp2_conn_is_in_draining_period(conn_)) {
        return;
    }
    ngtcp2_path_storage pathStorage;
    ngtcp2_path_storage_zero(&pathStorage);
    ngtcp2_pkt_info info;
    auto written =
        ngtcp2_conn_write_connection_close(conn_, &pathStorage.path, &info, sendBuffer_.data(),
                                           sendBuffer_.size(), &reason, quicNow());
    if (written > 0) {
        paths_.send({sendBuffer_.data(), static_cast<std::size_t>(written)});
    }
}

// The peer receives `code` and `reason`, while local waiters see `localError`, which can differ.
void QuicConnection::close(std::uint64_t code, const std::string& reason,
                           TransportError localError) {
    if (isClosed()) {
        return;
    }
    ngtcp2_connection_close_error close;
    ngtcp2_connection_close_error_default(&close);
    ngtcp2_connection_close_error_set_application_error(
        &close, code, reinterpret_cast<const std::uint8_t*>(reason.data()), reason.size());
    sendConnectionClose(close);
    terminate(std::move(localError));
}

// Graceful close: finished streams drain first. A second call while a close is pending is ignored.
void QuicConnection::closeWhenSent(std::uint64_t code, std::string reason,
                                   TransportError localError, std::chrono::milliseconds limit) {
    if (isClosed() || pendingClose_) {
        return;
    }
    // A copy: writing or shutting a stream down may close it, which removes it from the map.
    auto open = streams_;
    // Whatever the writers handed over is part of what they finished.
    for (const auto& [id, stream] : open) {
        // Data writers already handed over counts as sent and is queued before the streams are
        // shut.
        queueFromOutbox(*stream);
    }
    pendingClose_ = PendingClose{code, std::move(reason), std::move(localError)};
    // ngtcp2 closes a stream once both of its sides are done: with reading shut down, a
    // finished stream closes when the peer has acknowledged everything sent on it.
    for (const auto& [id, stream] : open) {
        if (stream->finQueued() && !stream->sendError()) {
            ngtcp2_conn_shutdown_stream_read(conn_, id, code);
        } else {
            ngtcp2_conn_shutdown_stream(conn_, id, code);
            stream->failSending(
                TransportError(TransportError::Kind::streamReset, "the stream was closed"));
        }
    }
    // Streams the peer opened that were not yet accepted are dropped.
    incomingStreams_.clear();
    // Caps the wait: when `limit` passes, closePending() closes regardless. The handler holds a
    // strong pointer, so the connection lives until it fires or terminate() cancels it.
    closeDeadline_.emplace(executor_, limit);
    closeDeadline_->async_wait([self = shared_from_this()](const std::error_code& error) {
        if (!error) {
            self->closePending();
        }
    });
    // The write flushes the final data and FINs; closeIfSent() covers the case where no stream is
    // left open.
    scheduleWrite();
    closeIfSent();
}

void QuicConnection::closeIfSent() {
    // Acts only once a close is pending and every stream has closed.
    if (!pendingClose_ || !streams_.empty()) {
        return;
    }
    // Not from inside ngtcp2's callbacks: the close packet is written on the next turn.
    asio::post(executor_, [self = shared_from_this()] { self->closePending(); });
}

// Moves the pending close out before closing, so the deadline and the posted call cannot both act
// on it.
void QuicConnection::closePending() {
    if (pendingClose_) {
        auto pending = std::move(*pendingClose_);
        close(pending.code, pending.reason, std::move(pending.localError));
    }
}

// The single place a connection ends: it stores closeError_, cancels every timer (their handlers
// then see an error and do nothing), fails every stream, and notifies waiters and then the host
// last.
void QuicConnection::terminate(TransportError error) {
    if (isClosed()) {
        return;
    }
    closeError_ = error;
    pendingClose_.reset();
    handshakePlaces_.release();
    timer_.cancel();
    if (proofDeadline_) {
        proofDeadline_->cancel();
    }
    if (closeDeadline_) {
        closeDeadline_->cancel();
    }
    if (dialWatch_) {
        dialWatch_->cancel();
    }
    // Open and not-yet-accepted streams all get the same error on both sides.
    for (auto& [id, stream] : streams_) {
        stream->failSending(error);
        stream->failReceiving(error);
    }
    for (auto& stream : incomingStreams_.close(error)) {
        stream->failSending(error);
        stream->failReceiving(error);
    }
    stateChanged_.notify();
    host_.connectionEnded(shared_from_this());
}

std::vector<PathSnapshot> QuicConnection::pathSnapshots() const {
    ngtcp2_conn_stat stats;
    ngtcp2_conn_get_conn_stat(conn_, &stats);
    return paths_.snapshots(stats.smoothed_rtt / NGTCP2_MILLISECONDS);
}

} // namespace P2P
