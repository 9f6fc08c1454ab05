/*
 * Runs the host end of the tunnel. start() builds a handler holding the identity, token, back end
 * and accepted keys, opens the relay connection on its own loop, sends only the token frame, and
 * then keeps a weak reference to the handler. stop() closes the connection and, if the handler is
 * still alive, cancels its request tasks and awaits their end.
 */
#include "RelayCore/SealedTunnel/SecureTunnelHost.hpp"

#include "Shared/Crypto/FrameEncoder.hpp"

#include <utility>

namespace RelayCore {
namespace {

asio::awaitable<void> closeAndEndRequests(std::shared_ptr<TunnelConnection> connection,
                                          std::shared_ptr<TunnelHostHandler> handler) {
    co_await connection->closeAndWait();
    // The handler is empty when start() never completed or when it has already gone with its
    // connection.
    if (handler) {
        co_await handler->cancelRequests();
    }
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

SecureTunnelHost::~SecureTunnelHost() = default;

asio::awaitable<void> SecureTunnelHost::start() {
    auto handler = std::make_shared<TunnelHostHandler>(identity_, sessionToken_, backend_,
                                                       acceptedClientKeys_);
    co_await connection_.start(
        [&](asio::io_context& loop) {
            return TunnelConnection::openAndSend(
                loop, relayHost_, relayPort_, handler,
                {Shared::FrameEncoder::encode(Platform::toBytes(sessionToken_))});
        },
        "the tunnel host");
    // Set only after the connection is open and the token frame has been sent, so a failed start
    // leaves handler_ empty.
    handler_ = handler;
}

asio::awaitable<void> SecureTunnelHost::stop() {
    co_await connection_.stop([this](const std::shared_ptr<TunnelConnection>& connection) {
        return closeAndEndRequests(connection, handler_.lock());
    });
}

} // namespace RelayCore
