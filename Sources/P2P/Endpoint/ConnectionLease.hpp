#pragma once

#include "P2P/Quic/EventLoop.hpp"
#include "P2P/Quic/QuicConnection.hpp"

#include <memory>

namespace P2P {

// Shared by every handle of one connection (the connection, its streams, its incoming
// form); the connection closes when the last handle goes.
class ConnectionLease {
public:
    ConnectionLease(std::shared_ptr<EventLoop> loop, std::shared_ptr<QuicConnection> connection)
        : loop_(std::move(loop)), connection_(std::move(connection)) {}
    ~ConnectionLease();
    ConnectionLease(const ConnectionLease&) = delete;
    ConnectionLease& operator=(const ConnectionLease&) = delete;

    EventLoop& loop() const noexcept { return *loop_; }
    const std::shared_ptr<QuicConnection>& connection() const noexcept { return connection_; }

private:
    std::shared_ptr<EventLoop> loop_;
    std::shared_ptr<QuicConnection> connection_;
};

} // namespace P2P
