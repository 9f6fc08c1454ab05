/*
 * Connects a client's relay connection to its response router. On activation it opens the router
 * with a writer that sends frames over the connection. Bytes that are read become chunks for the
 * router. An error, an unreadable answer or the connection's end fails the router's waiting
 * requests.
 */
#include "RelayCore/SealedTunnel/TunnelClientHandler.hpp"

#include "RelayCore/Transport/TunnelError.hpp"

#include <utility>

namespace RelayCore {

TunnelClientHandler::TunnelClientHandler(Shared::SecureChannel secureChannel,
                                         std::shared_ptr<TunnelResponseRouter> router)
    : reader_(std::move(secureChannel)), router_(std::move(router)) {
}

void TunnelClientHandler::channelActive(const std::shared_ptr<TunnelConnection>& connection) {
    connection_ = connection;
    // Opened before the first read, so the connection's end always reaches the router.
    router_->open([weakConnection = connection_](Platform::Bytes frame) {
        // The writer holds the connection weakly so the router does not keep it alive, and frames
        // written after it is gone are dropped.
        if (auto live = weakConnection.lock()) {
            live->writeAndFlush(std::move(frame));
        }
    });
}

void TunnelClientHandler::channelRead(std::span<const std::uint8_t> bytes) {
    auto reading = reader_.push(bytes);
    for (auto& chunk : reading.chunks) {
        router_->deliver(std::move(chunk));
    }
    // After the first unreadable frame the reader reports that failure on every later piece, so
    // the router is failed and a close is posted each time.
    if (reading.failure) {
        failAndClose(reading.failure);
    }
}

void TunnelClientHandler::errorCaught(const std::error_code& error) {
    failAndClose(std::make_exception_ptr(std::system_error(error)));
}

void TunnelClientHandler::channelInactive() {
    router_->fail(std::make_exception_ptr(TunnelError::noResponse()));
}

void TunnelClientHandler::failAndClose(std::exception_ptr error) {
    router_->fail(std::move(error));
    if (auto connection = connection_.lock()) {
        connection->close();
    }
}

} // namespace RelayCore
