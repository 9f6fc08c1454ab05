/*
 * Runs the host end of a sealed tunnel: it connects to a relay, sends the session token as its
 * only opening frame, and leaves incoming requests to a handler built from the identity, token,
 * chat back end and accepted client keys. Each start gets its own single-thread loop, members are
 * set only once the token frame is written, and a failed start or a stop shuts that loop down.
 */
#include "RelayCore/Tunnel/SecureTunnelHost.hpp"

#include "Shared/Crypto/FrameEncoder.hpp"

#include <stdexcept>
#include <utility>

namespace RelayCore {
namespace {

// Closing first means the read loop has ended before requests are cancelled, so no new request
// arrives while the running ones are ended.
asio::awaitable<void> closeAndEndRequests(std::shared_ptr<TunnelConnection> connection,
                                          std::shared_ptr<TunnelHostHandler> handler) {
    co_await connection->closeAndWait();
    co_await handler->cancelRequests();
}

} // namespace

SecureTunnelHost::SecureTunnelHost(std::string relayHost, int relayPort, std::string sessionToken,
                                   Shared::CryptoIdentity identity,
                                   std::shared_ptr<Shared::ChatStreaming> backend,
                                   std::vector<Platform::Bytes> acceptedClientKeys)
    : relayHost_(std::move(relayHost)), relayPort_(relayPort),
      sessionToken_(std::move(sessionToken)), identity_(std::move(identity)),
      backend_(std::move(backend)), acceptedClientKeys_(std::move(acceptedClientKeys)) {
}

SecureTunnelHost::~SecureTunnelHost() {
    if (group_) {
        group_->shutdown();
    }
    connection_.reset();
    handler_.reset();
}

asio::awaitable<void> SecureTunnelHost::start() {
    if (group_) {
        throw std::logic_error("the tunnel host is already started");
    }
    auto group = std::make_unique<Platform::EventLoopGroup>(1);
    auto& loop = group->next();
    auto handler = std::make_shared<TunnelHostHandler>(identity_, sessionToken_, backend_,
                                                       acceptedClientKeys_);
    std::shared_ptr<TunnelConnection> connection;
    try {
        connection = co_await asio::co_spawn(
            loop, TunnelConnection::open(loop, relayHost_, relayPort_, handler),
            asio::use_awaitable);
        // Only the token frame is written before the start counts as done.
        co_await asio::co_spawn(loop,
                                connection->writeAndWait(
                                    Shared::FrameEncoder::encode(Platform::toBytes(sessionToken_))),
                                asio::use_awaitable);
    } catch (...) {
        // A failed start keeps nothing running.
        group->shutdown();
        connection.reset();
        throw;
    }
    // The handler is kept so that stop can cancel its running requests.
    group_ = std::move(group);
    handler_ = std::move(handler);
    connection_ = std::move(connection);
}

asio::awaitable<void> SecureTunnelHost::stop() {
    if (connection_) {
        // Closing and cancelling run on the connection's own loop, and stop waits for both before
        // shutting that loop down.
        co_await asio::co_spawn(connection_->executor(), closeAndEndRequests(connection_, handler_),
                                asio::use_awaitable);
    }
    if (group_) {
        group_->shutdown();
    }
    connection_.reset();
    handler_.reset();
    group_.reset();
}

} // namespace RelayCore
