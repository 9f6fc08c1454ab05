#pragma once

#include "P2P/Address/EndpointAddress.hpp"
#include "P2P/Address/RelayMap.hpp"
#include "P2P/Endpoint/EndpointOptions.hpp"
#include "P2P/Internal.hpp"
#include "P2P/Quic/QuicConnection.hpp"
#include "P2P/Quic/UdpSocket.hpp"
#include "P2P/Relay/RelayClient.hpp"
#include "Platform/Wakeup.hpp"

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

#include <deque>
#include <functional>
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
    QuicEndpoint(asio::io_context& context, const EndpointOptions& options,
                 RelayMap resolvedRelays);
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

private:
    asio::awaitable<void> receiveLoop();
    void dispatch(std::span<std::uint8_t> datagram, const asio::ip::udp::endpoint& from);
    void dispatchToConnection(std::span<std::uint8_t> datagram,
                              const std::function<void(QuicConnection&)>& deliver,
                              const std::function<std::shared_ptr<QuicConnection>()>& admit);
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

    std::map<std::vector<std::uint8_t>, std::shared_ptr<QuicConnection>> byConnectionId_;
    std::set<std::shared_ptr<QuicConnection>> connections_;
    std::set<std::shared_ptr<QuicConnection>> touched_;
    std::deque<std::shared_ptr<QuicConnection>> admitted_;
    Platform::Wakeup stateChanged_;
};

} // namespace P2P
