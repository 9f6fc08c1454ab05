#pragma once

#include "P2P/Address/EndpointAddress.hpp"
#include "P2P/Endpoint/Connection.hpp"
#include "P2P/Endpoint/EndpointOptions.hpp"

#include <asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

namespace Platform {
class EventLoopGroup;
}

namespace P2P {

class QuicEndpoint;

// A peer-to-peer endpoint: a UDP socket on every local address with its own thread, an
// Ed25519 identity, and the connections it dials or accepts. Every member may be called
// from any thread; the coroutines resume on the caller's executor.
class Endpoint {
public:
    // Throws TransportError(bindFailed, invalidRelayUrl, invalidKey).
    static Endpoint bind(EndpointOptions options);

    Endpoint(Endpoint&&) noexcept;
    Endpoint& operator=(Endpoint&&) noexcept;
    ~Endpoint();

    const EndpointId& id() const noexcept { return id_; }
    // Id, home relay and every usable direct address with the bound port, and the access
    // secret that the listener asks of its diallers.
    EndpointAddress address() const;

    // Returns once the endpoint can be reached; may wait without end while relays are
    // configured and none answers. Safe to abandon.
    asio::awaitable<void> online();

    // Dials, authenticates the peer by its id and proves access; throws TransportError:
    // noPath once this endpoint's relays cannot be reached and no direct address answered
    // within a second, peerNotFound when the dial went through the peer's own relay and
    // nothing answered within 3 s, timedOut after the handshake time limit.
    asio::awaitable<Connection> connect(EndpointAddress address, std::string protocol);

    // The next admitted incoming connection; none once the endpoint is closed.
    asio::awaitable<std::optional<Incoming>> accept();

    // Ends every connection and makes accept() yield none; the close runs on the endpoint's
    // thread after this returns.
    void close();
    // As close(), returning once it is done: the connections are told and the port is free.
    asio::awaitable<void> closeAndWait();

private:
    Endpoint(std::shared_ptr<Platform::EventLoopGroup> loop, std::shared_ptr<QuicEndpoint> core);

    std::shared_ptr<Platform::EventLoopGroup> loop_;
    std::shared_ptr<QuicEndpoint> core_;
    EndpointId id_;
};

} // namespace P2P
