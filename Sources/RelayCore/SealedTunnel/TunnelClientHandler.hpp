#pragma once

#include "RelayCore/SealedTunnel/TunnelClientReader.hpp"
#include "RelayCore/SealedTunnel/TunnelConnection.hpp"
#include "RelayCore/SealedTunnel/TunnelResponseRouter.hpp"
#include "Shared/Crypto/SecureChannel.hpp"

#include <memory>

namespace RelayCore {

// The tunnel client's side of its connection: opens every sealed answer frame and hands the
// chunk to the router, which it also tells when the connection can no longer answer.
class TunnelClientHandler : public TunnelConnection::Handler {
public:
    TunnelClientHandler(Shared::SecureChannel secureChannel,
                        std::shared_ptr<TunnelResponseRouter> router);

    void channelActive(const std::shared_ptr<TunnelConnection>& connection) override;
    void channelRead(std::span<const std::uint8_t> bytes) override;
    void errorCaught(const std::error_code& error) override;
    void channelInactive() override;

private:
    void failAndClose(std::exception_ptr error);

    TunnelClientReader reader_;
    std::shared_ptr<TunnelResponseRouter> router_;
    std::weak_ptr<TunnelConnection> connection_;
};

} // namespace RelayCore
