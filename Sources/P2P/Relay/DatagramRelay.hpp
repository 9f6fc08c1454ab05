#pragma once

#include "P2P/Relay/DatagramRelayOptions.hpp"

#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>

#include <memory>
#include <vector>

namespace Platform {
class EventLoopGroup;
}

namespace P2P {

class RelayHub;

// The relay for endpoints' QUIC datagrams (the zembly-relay program): endpoints connect over
// TCP (TLS with a certificate), prove their id by signing a challenge, present the access token
// where one is set, and then exchange QUIC datagrams addressed by endpoint id, which the relay
// forwards without looking inside. Its UDP port tells each endpoint the address it sees. Runs
// on a thread of its own.
class DatagramRelay {
public:
    // Binds every address; throws TransportError(bindFailed) or on an unusable certificate.
    explicit DatagramRelay(DatagramRelayOptions options);
    ~DatagramRelay();
    DatagramRelay(const DatagramRelay&) = delete;
    DatagramRelay& operator=(const DatagramRelay&) = delete;

    const std::vector<asio::ip::tcp::endpoint>& listenEndpoints() const noexcept {
        return listenEndpoints_;
    }
    const std::vector<asio::ip::udp::endpoint>& quicEndpoints() const noexcept {
        return quicEndpoints_;
    }

    // Closes the listeners and every connection; also done by the destructor.
    void stop();

private:
    std::unique_ptr<Platform::EventLoopGroup> loop_;
    std::shared_ptr<RelayHub> hub_;
    std::vector<asio::ip::tcp::endpoint> listenEndpoints_;
    std::vector<asio::ip::udp::endpoint> quicEndpoints_;
};

} // namespace P2P
