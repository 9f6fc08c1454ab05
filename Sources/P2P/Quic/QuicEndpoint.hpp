#pragma once

#include "P2P/Address/EndpointAddress.hpp"
#include "P2P/Address/RelayMap.hpp"
#include "P2P/Endpoint/EndpointOptions.hpp"
#include "P2P/Internal.hpp"
#include "P2P/Quic/HandshakeGate.hpp"
#include "P2P/Quic/QuicConnection.hpp"
#include "P2P/Quic/UdpSocket.hpp"
#include "P2P/Relay/RelayClient.hpp"
#include "Platform/Wakeup.hpp"

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace P2P {

// The inner endpoint: one UDP socket, the connections on it, and the listener's queue of
// admitted connections. Lives on its event loop's thread.
class QuicEndpoint : public std::enable_shared_from_this<QuicEndpoint>,
                     private ConnectionHost,
                     private RelayClient::Events {
public:
    QuicEndpoint(asio::io_context& context, const EndpointOptions& options, RelayMap resolvedRelays,
                 HandshakeLimits handshakeLimits = {});
    ~QuicEndpoint();

    void start();
    void close();
    bool isClosed() const noexcept { return closed_; }

    const EndpointId& id() const noexcept { return id_; }
    EndpointAddress address() const;
    const RelayMap& relays() const noexcept { return relays_; }

    asio::awaitable<void> online();
    asio::awaitable<std::shared_ptr<QuicConnection>> dial(EndpointAddress address,
                                                          std::string protocol);
    // None once the endpoint is closed.
    asio::awaitable<std::shared_ptr<QuicConnection>> accept();

    // Connections dialled, under way or open.
    std::size_t connectionCount() const noexcept { return connections_.size(); }
    // The listener's handshakes whose dialler has not been let in yet.
    std::size_t handshakeCount() const { return gate_.handshakes(); }

private:
    asio::awaitable<void> receiveLoop();
    void dispatch(std::span<std::uint8_t> datagram, const asio::ip::udp::endpoint& from);
    // The connection a QUIC datagram's destination id names; none for an unknown id.
    std::shared_ptr<QuicConnection> connectionFor(std::span<const std::uint8_t> datagram) const;
    bool acceptsConnections() const noexcept { return !closed_ && !protocols_.empty(); }
    // Starts a handshake that the gate let through.
    void open(QuicConnection::Opening opening);
    void flushTouched();
    void drainSocket();
    // Tells the peer of an admitted connection this endpoint's direct addresses, through
    // the relay; announceToAll() does so for every connection when the addresses changed.
    void announceCandidates(const QuicConnection& connection);
    void announceToAll();
    void takeCandidates(const EndpointId& from,
                        const std::vector<asio::ip::udp::endpoint>& candidates);

    // ConnectionHost
    void registerConnectionId(std::span<const std::uint8_t> id,
                              const std::shared_ptr<QuicConnection>& connection) override;
    void forgetConnectionId(std::span<const std::uint8_t> id) override;
    void connectionAdmitted(const std::shared_ptr<QuicConnection>& connection) override;
    void connectionEnded(const std::shared_ptr<QuicConnection>& connection) override;
    const TlsIdentity& tlsIdentity() const override { return tlsIdentity_; }
    const AccessSecret& accessSecret() const override { return accessSecret_; }
    UdpSocket& socket() override { return socket_; }
    void socketCongested() override { drainSocket(); }
    void directPathSilent() override;
    std::shared_ptr<RelayClient> relayClient() override { return relayClient_; }

    // RelayClient::Events
    void relayDatagram(const EndpointId& from, std::span<std::uint8_t> datagram) override;
    void relayStateChanged() override;
    void sendDiscoveryProbe(const asio::ip::udp::endpoint& relay,
                            std::span<const std::uint8_t> probe) override;

    asio::io_context& context_;
    SecretKey secretKey_;
    EndpointId id_;
    AccessSecret accessSecret_;
    TlsIdentity tlsIdentity_;
    std::vector<std::string> protocols_;
    RelayMap relays_;
    ConnectionSettings settings_;
    UdpSocket socket_;
    std::shared_ptr<RelayClient> relayClient_;
    bool closed_ = false;
    bool draining_ = false;
    std::vector<asio::ip::udp::endpoint> announced_;

    // Byte strings in order; found by a view of a datagram's bytes without a copy.
    struct ConnectionIdOrder {
        using is_transparent = void;
        bool operator()(std::span<const std::uint8_t> left,
                        std::span<const std::uint8_t> right) const {
            return std::lexicographical_compare(left.begin(), left.end(), right.begin(),
                                                right.end());
        }
    };

    HandshakeGate gate_;
    std::map<std::vector<std::uint8_t>, std::shared_ptr<QuicConnection>, ConnectionIdOrder>
        byConnectionId_;
    std::set<std::shared_ptr<QuicConnection>> connections_;
    std::set<std::shared_ptr<QuicConnection>> touched_;
    std::deque<std::shared_ptr<QuicConnection>> admitted_;
    Platform::Wakeup stateChanged_;
};

} // namespace P2P
