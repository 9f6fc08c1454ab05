#pragma once

#include "P2P/Address/EndpointAddress.hpp"
#include "P2P/Identity/SecretKey.hpp"
#include "P2P/Identity/TlsIdentity.hpp"
#include "P2P/Quic/QuicConnection.hpp"
#include "P2P/Quic/UdpSocket.hpp"

#include <asio/io_context.hpp>
#include <ngtcp2/ngtcp2.h>

#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Clients that start real QUIC handshakes with a listener from one local address and stop
// there: each sends its first Initial (with a connection id of its own) and reads nothing,
// unless told to follow the Retry it got, once. Make, use and drop it on the loop's thread.
class HandshakeClients : private P2P::ConnectionHost {
public:
    // What came back to a client: a Retry, or the listener's own first packets.
    enum class Answer { retry, handshake };

    HandshakeClients(asio::io_context& context, const std::string& source,
                     P2P::EndpointAddress listener, std::string protocol)
        : context_(context), key_(P2P::SecretKey::generate()), identity_(key_),
          accessSecret_(key_.accessSecret()), socket_(context, {asio::ip::make_address(source), 0}),
          listener_(std::move(listener)), protocol_(std::move(protocol)) {}

    ~HandshakeClients() {
        for (auto& client : clients_) {
            client.connection->close(
                0, "test over",
                P2P::TransportError(P2P::TransportError::Kind::endpointClosed, "the test is over"));
        }
        socket_.close();
    }

    HandshakeClients(const HandshakeClients&) = delete;
    HandshakeClients& operator=(const HandshakeClients&) = delete;

    // Starts one more handshake; returns its number.
    std::size_t start() {
        P2P::ConnectionSettings settings;
        clients_.push_back({P2P::QuicConnection::dial(*this, context_.get_executor(),
                                                      {listener_, protocol_}, settings),
                            {},
                            {}});
        return clients_.size() - 1;
    }

    // The next answer to a client, once it has come.
    asio::awaitable<Answer> nextAnswer(std::size_t client) {
        while (clients_.at(client).answers.empty()) {
            if (!co_await socket_.waitReadable()) {
                throw std::runtime_error("the clients' socket closed");
            }
            socket_.receiveAvailable([this](std::span<std::uint8_t> datagram,
                                            const asio::ip::udp::endpoint&) { file(datagram); },
                                     64);
        }
        auto answer = std::move(clients_[client].answers.front());
        clients_[client].answers.pop_front();
        if (answer.kind == Answer::retry) {
            clients_[client].retry = std::move(answer.datagram);
        }
        co_return answer.kind;
    }

    // Hands the client the Retry it got: it sends its Initial again, with the token.
    void followRetry(std::size_t client) {
        auto& entry = clients_.at(client);
        entry.connection->receive(entry.retry, listener_.directAddresses.at(0));
        entry.connection->write();
    }

private:
    struct Received {
        Answer kind;
        std::vector<std::uint8_t> datagram;
    };
    struct Client {
        std::shared_ptr<P2P::QuicConnection> connection;
        std::deque<Received> answers;
        std::vector<std::uint8_t> retry;
    };

    // Files a datagram under the client whose connection id it is addressed to.
    void file(std::span<const std::uint8_t> datagram) {
        ngtcp2_pkt_hd header;
        if (ngtcp2_pkt_decode_hd_long(&header, datagram.data(), datagram.size()) < 0) {
            return;
        }
        auto owner = owners_.find({header.dcid.data, header.dcid.data + header.dcid.datalen});
        if (owner == owners_.end()) {
            return;
        }
        for (auto& client : clients_) {
            if (client.connection == owner->second) {
                client.answers.push_back(
                    {header.type == NGTCP2_PKT_RETRY ? Answer::retry : Answer::handshake,
                     {datagram.begin(), datagram.end()}});
            }
        }
    }

    // ConnectionHost
    void registerConnectionId(std::span<const std::uint8_t> id,
                              const std::shared_ptr<P2P::QuicConnection>& connection) override {
        owners_[{id.begin(), id.end()}] = connection;
    }
    void forgetConnectionId(std::span<const std::uint8_t> id) override {
        owners_.erase({id.begin(), id.end()});
    }
    void connectionAdmitted(const std::shared_ptr<P2P::QuicConnection>&) override {}
    void connectionEnded(const std::shared_ptr<P2P::QuicConnection>&) override {}
    const P2P::TlsIdentity& tlsIdentity() const override { return identity_; }
    const P2P::AccessSecret& accessSecret() const override { return accessSecret_; }
    P2P::UdpSocket& socket() override { return socket_; }
    void socketCongested() override {}
    void directPathSilent() override {}
    std::shared_ptr<P2P::RelayClient> relayClient() override { return nullptr; }

    asio::io_context& context_;
    P2P::SecretKey key_;
    P2P::TlsIdentity identity_;
    P2P::AccessSecret accessSecret_;
    P2P::UdpSocket socket_;
    P2P::EndpointAddress listener_;
    std::string protocol_;
    std::vector<Client> clients_;
    std::map<std::vector<std::uint8_t>, std::shared_ptr<P2P::QuicConnection>> owners_;
};
