#pragma once

#include "P2P/Endpoint/PathSnapshot.hpp"
#include "P2P/Endpoint/Stream.hpp"
#include "P2P/Identity/EndpointId.hpp"
#include "P2P/TransportError.hpp"

#include <asio/awaitable.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace P2P {

class ConnectionLease;
class QuicStream;

// A live, authenticated connection to one peer. Copies share the connection; it closes when
// the last copy and the last of its streams are gone, or on close().
class Connection {
public:
    // Wraps a connection that the endpoint has admitted or dialled.
    static asio::awaitable<Connection> make(std::shared_ptr<ConnectionLease> lease);

    const EndpointId& remoteId() const noexcept { return remoteId_; }
    const std::string& protocol() const noexcept { return protocol_; }

    // Waits while the peer allows no more streams at once.
    asio::awaitable<BiStream> openBi();
    // Opens a stream whose send side carries `request` and ends: the request leaves in the
    // same turn of the transport as the stream opens, without waiting for the stream to come
    // back to the caller first. Waits as openBi() does.
    asio::awaitable<BiStream> openBiWithRequest(std::string_view request);
    // The next stream the peer opened; fails once the connection is closed or lost.
    asio::awaitable<BiStream> acceptBi();

    std::vector<PathSnapshot> pathSnapshots() const;
    void close();

private:
    Connection(std::shared_ptr<ConnectionLease> lease, EndpointId remoteId, std::string protocol)
        : lease_(std::move(lease)), remoteId_(remoteId), protocol_(std::move(protocol)) {}

    BiStream halvesOf(std::shared_ptr<QuicStream> stream) const;

    std::shared_ptr<ConnectionLease> lease_;
    EndpointId remoteId_;
    std::string protocol_;
};

// A connection a dialler opened to this endpoint, already admitted by its access proof.
class Connecting {
public:
    explicit Connecting(std::shared_ptr<ConnectionLease> lease) : lease_(std::move(lease)) {}
    asio::awaitable<Connection> complete();

private:
    std::shared_ptr<ConnectionLease> lease_;
};

class Incoming {
public:
    explicit Incoming(std::shared_ptr<ConnectionLease> lease) : lease_(std::move(lease)) {}
    asio::awaitable<Connecting> accept();

private:
    std::shared_ptr<ConnectionLease> lease_;
};

} // namespace P2P
