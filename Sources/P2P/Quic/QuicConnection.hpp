#pragma once

#include "P2P/Address/EndpointAddress.hpp"
#include "P2P/Endpoint/PathSnapshot.hpp"
#include "P2P/Internal.hpp"
#include "P2P/Quic/HandshakeGate.hpp"
#include "P2P/Quic/IncomingStreams.hpp"
#include "P2P/Quic/PathSet.hpp"
#include "P2P/Quic/QuicStream.hpp"
#include "P2P/Quic/TlsSession.hpp"
#include "P2P/TransportError.hpp"
#include "Platform/Wakeup.hpp"

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace P2P {

class QuicConnection;
class RelayClient;
class UdpSocket;

// What a connection needs of the endpoint that owns it.
class ConnectionHost {
public:
    virtual void registerConnectionId(std::span<const std::uint8_t> id,
                                      const std::shared_ptr<QuicConnection>& connection) = 0;
    virtual void forgetConnectionId(std::span<const std::uint8_t> id) = 0;
    // A listener's connection whose dialler proved its access.
    virtual void connectionAdmitted(const std::shared_ptr<QuicConnection>& connection) = 0;
    virtual void connectionEnded(const std::shared_ptr<QuicConnection>& connection) = 0;
    virtual const TlsIdentity& tlsIdentity() const = 0;
    virtual const AccessSecret& accessSecret() const = 0;
    virtual UdpSocket& socket() = 0;
    // The socket's send buffer is full: write again to every connection once it drained.
    virtual void socketCongested() = 0;
    // A connection's selected direct path went silent: the public address may have changed.
    virtual void directPathSilent() = 0;
    // None when the endpoint has no relays.
    virtual std::shared_ptr<RelayClient> relayClient() = 0;

protected:
    virtual ~ConnectionHost() = default;
};

struct ConnectionSettings {
    std::chrono::nanoseconds handshakeTimeout = std::chrono::seconds(10);
    std::chrono::nanoseconds idleTimeout = std::chrono::seconds(30);
};

// One QUIC connection over ngtcp2: handshake, access proof, streams, timers and paths.
// Everything here runs on the owning endpoint's thread.
class QuicConnection : public std::enable_shared_from_this<QuicConnection> {
public:
    static constexpr std::size_t connectionIdLength = 16;
    // How long a dial waits for a direct address to answer once its relay cannot be reached.
    static constexpr std::chrono::milliseconds directGrace{1'000};
    // A dial through the peer's own home relay that brought no answer on any path by then
    // fails: the relay does not know the peer's id.
    static constexpr std::chrono::milliseconds unansweredDialLimit{3'000};
    // The address QUIC is shown for a peer reached only through the relay.
    static inline const asio::ip::udp::endpoint relayedAddress{asio::ip::address_v6::any(), 0};

    struct DialRequest {
        EndpointAddress address;
        std::string protocol;
    };

    // Starts a handshake towards every direct address of the peer and through the relay.
    static std::shared_ptr<QuicConnection> dial(ConnectionHost& host,
                                                const asio::any_io_executor& executor,
                                                const DialRequest& request,
                                                const ConnectionSettings& settings);
    // Answers a client's first Initial packet, which the gate let through; none when the
    // packet does not start a handshake after all (the connection is then gone already).
    struct Opening {
        std::span<std::uint8_t> datagram;
        HandshakeGate::Start start;
        std::unique_ptr<PacketPath> arrivedOn;
        asio::ip::udp::endpoint quicRemote;
    };
    static std::shared_ptr<QuicConnection>
    acceptInitial(ConnectionHost& host, const asio::any_io_executor& executor, Opening opening,
                  const std::vector<std::string>& protocols, const ConnectionSettings& settings);

    QuicConnection(ConnectionHost& host, const asio::any_io_executor& executor, bool isServer);
    ~QuicConnection();
    QuicConnection(const QuicConnection&) = delete;
    QuicConnection& operator=(const QuicConnection&) = delete;

    // Packet I/O, driven by the endpoint.
    void receive(std::span<std::uint8_t> datagram, const asio::ip::udp::endpoint& from);
    void receiveRelayed(std::span<std::uint8_t> datagram, const EndpointId& from);
    // A path challenge or response that arrived on the UDP socket.
    void receivePathCheck(std::span<const std::uint8_t> datagram,
                          const asio::ip::udp::endpoint& from);
    void write();
    // Direct addresses that the peer announced through the relay: probed at once.
    void addCandidates(const std::vector<asio::ip::udp::endpoint>& candidates);
    // Probes the direct candidates for a while, as after an announcement: this side's
    // addresses changed and the peer was told.
    void probeCandidates();
    // The endpoint's relays cannot be reached: a connection that only the relay carries
    // fails with the reason, after a dial's grace for its direct addresses.
    void relayUnreachable();
    // Closes with an application error code; the peer sees `reason`.
    void close(std::uint64_t code, const std::string& reason, TransportError localError);
    // Closes as `close` does once every finished stream's data has been acknowledged, or
    // after `limit`: an answer finished just before the last handle went still arrives.
    // Streams nobody finished are reset, and nothing is read any more.
    void closeWhenSent(std::uint64_t code, std::string reason, TransportError localError,
                       std::chrono::milliseconds limit);

    // Dialler: resolves once the listener has admitted this connection.
    asio::awaitable<void> established();

    // Waits while the peer allows no more streams.
    asio::awaitable<std::shared_ptr<QuicStream>> openBidirectional();
    // The streams the peer opened, for acceptors on any thread.
    IncomingStreams& incomingStreams() noexcept { return incomingStreams_; }
    // Every handle of the stream has gone: a side still open is reset (sending) or stopped
    // (receiving), so that the peer learns of it and the stream ends, returning its credit.
    void releaseStream(const std::shared_ptr<QuicStream>& stream);
    // Asks the peer to send no more on the stream and drops what arrived unread.
    void stopReading(const std::shared_ptr<QuicStream>& stream, std::uint64_t code);
    // Moves what writers left in the stream's outbox into the stream and sends it.
    void flushOutbox(const std::shared_ptr<QuicStream>& stream);
    // Resolves once the stream's unacknowledged backlog is below its outbox's high-water mark.
    asio::awaitable<void> waitForRoom(std::shared_ptr<QuicStream> stream);
    // Gives the peer credit for what readers took from the stream's inbox.
    void returnCredit(const std::shared_ptr<QuicStream>& stream);

    const std::optional<EndpointId>& remoteId() const noexcept { return tls_->peerId(); }
    std::optional<std::string> protocol() const { return tls_->selectedProtocol(); }
    std::vector<PathSnapshot> pathSnapshots() const;
    const std::vector<std::vector<std::uint8_t>>& connectionIds() const noexcept {
        return connectionIds_;
    }
    bool isClosed() const noexcept { return closeError_.has_value(); }
    // The access proof is settled: the listener let the dialler in.
    bool isAdmitted() const noexcept { return admitted_; }
    bool isDialler() const noexcept { return !isServer_; }
    const std::optional<TransportError>& closeError() const noexcept { return closeError_; }

private:
    friend struct QuicCallbacks;

    static ngtcp2_callbacks callbacks(bool isServer);
    void makeTransport(const ngtcp2_cid& dcid, const ngtcp2_cid& scid, std::uint32_t version,
                       const ConnectionSettings& settings,
                       const std::vector<std::string>& protocols,
                       std::optional<EndpointId> expectedPeer, const HandshakeGate::Start* opening);
    void registerId(std::span<const std::uint8_t> id);
    bool readPacket(std::span<std::uint8_t> datagram);
    // The path to a direct address, added when new; none when the path set is full.
    std::optional<std::size_t> directPath(const asio::ip::udp::endpoint& address);
    // Keys exist: path challenges can be answered and checked from now on.
    void startPathChecks();

    void scheduleWrite();
    void armTimer();
    // Dialler: fails the dial early when its relay cannot be reached, or when it went through
    // the peer's home relay and nothing came back.
    void watchDial(std::string peer, std::optional<std::string> peerRelayUrl);
    void checkDial();
    void onTimer();
    void handleError(int error);
    void handlePeerClose();
    void terminate(TransportError error);
    void sendConnectionClose(const ngtcp2_connection_close_error& reason);
    void closeIfSent();
    void closePending();

    // Access proof.
    void onHandshakeCompleted();
    void sendAccessProof();
    void onControlData(std::int64_t streamId, std::span<const std::uint8_t> bytes, bool fin);
    void checkAccessProof();
    void admit();

    // Moves what writers left in the stream's outbox onto the stream; false once sending
    // has failed.
    bool queueFromOutbox(QuicStream& stream);
    std::shared_ptr<QuicStream> streamFor(std::int64_t id);
    void consumed(std::int64_t streamId, std::uint64_t bytes);
    // Drops what arrived unread and credits the connection with it.
    void dropUnread(QuicStream& stream);

    ConnectionHost& host_;
    asio::any_io_executor executor_;
    bool isServer_;
    ngtcp2_crypto_conn_ref connRef_{};
    ngtcp2_conn* conn_ = nullptr;
    std::unique_ptr<TlsSession> tls_;
    asio::ip::udp::endpoint ngtcp2Local_;
    asio::ip::udp::endpoint ngtcp2Remote_;
    PathSet paths_;
    // The direct path of the datagram QUIC is reading.
    std::optional<std::size_t> arrivalPath_;
    asio::steady_timer timer_;
    std::vector<std::uint8_t> sendBuffer_;
    std::vector<std::vector<std::uint8_t>> connectionIds_;
    bool writeScheduled_ = false;

    std::optional<AccessSecret> peerAccessSecret_;
    std::vector<std::uint8_t> controlBytes_;
    bool controlFinished_ = false;
    bool handshakeCompleted_ = false;
    bool admitted_ = false;
    bool protocolMissing_ = false;
    std::optional<asio::steady_timer> proofDeadline_;
    std::chrono::nanoseconds handshakeTimeout_{};
    // A listener's places among the handshakes under way, until the dialler is let in.
    HandshakeGate::Places handshakePlaces_;

    std::map<std::int64_t, std::shared_ptr<QuicStream>> streams_;
    IncomingStreams incomingStreams_;
    Platform::Wakeup stateChanged_;
    std::optional<TransportError> closeError_;

    struct PendingClose {
        std::uint64_t code;
        std::string reason;
        TransportError localError;
    };
    std::optional<PendingClose> pendingClose_;
    std::optional<asio::steady_timer> closeDeadline_;

    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::string dialledPeer_;
    std::optional<std::string> peerRelayUrl_;
    std::optional<asio::steady_timer> dialWatch_;
};

} // namespace P2P
