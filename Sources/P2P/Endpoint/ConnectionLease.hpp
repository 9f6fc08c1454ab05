#pragma once

#include "P2P/Internal.hpp"
#include "P2P/Quic/QuicConnection.hpp"
#include "Platform/EventLoopGroup.hpp"

#include <memory>

namespace P2P {

// Shared by every handle of one connection (the connection, its streams, its incoming
// form); the connection closes when the last handle goes.
class ConnectionLease {
public:
    ConnectionLease(std::shared_ptr<Platform::EventLoopGroup> loop,
                    std::shared_ptr<QuicConnection> connection)
        : loop_(std::move(loop)), connection_(std::move(connection)) {}
    ~ConnectionLease();
    ConnectionLease(const ConnectionLease&) = delete;
    ConnectionLease& operator=(const ConnectionLease&) = delete;

    asio::io_context& loop() const { return loop_->loop(0); }
    const std::shared_ptr<QuicConnection>& connection() const noexcept { return connection_; }

private:
    std::shared_ptr<Platform::EventLoopGroup> loop_;
    std::shared_ptr<QuicConnection> connection_;
};

} // namespace P2P
