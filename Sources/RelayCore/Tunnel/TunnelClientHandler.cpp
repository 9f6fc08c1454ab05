#include "RelayCore/Tunnel/TunnelClientHandler.hpp"

#include "RelayCore/Transport/TunnelError.hpp"
#include "RelayCore/Tunnel/TunnelWire.hpp"

#include <utility>

namespace RelayCore {

TunnelClientHandler::TunnelClientHandler(Shared::SecureChannel secureChannel,
                                         std::shared_ptr<TunnelResponseRouter> router)
    : secureChannel_(std::move(secureChannel)), router_(std::move(router)) {
}

void TunnelClientHandler::channelActive(const std::shared_ptr<TunnelConnection>& connection) {
    connection_ = connection;
    // Opened before the first read, so the connection's end always reaches the router.
    router_->open([weakConnection = connection_](Platform::Bytes frame) {
        if (auto live = weakConnection.lock()) {
            live->writeAndFlush(std::move(frame));
        }
    });
}

void TunnelClientHandler::channelRead(std::span<const std::uint8_t> bytes) {
    try {
        for (const auto& frame : decoder_.push(bytes)) {
            router_->deliver(
                TunnelWire::openedMessage<Shared::TunnelResponseChunk>(frame, secureChannel_));
        }
    } catch (...) {
        // Answers carry no request id: after one that cannot be read, the answers that follow
        // could be taken for the next request's, so the connection ends here.
        failAndClose(std::current_exception());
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
