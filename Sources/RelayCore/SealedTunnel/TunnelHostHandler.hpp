#pragma once

#include "Platform/Bytes.hpp"
#include "RelayCore/Support/TaskSet.hpp"
#include "RelayCore/SealedTunnel/TunnelConnection.hpp"
#include "RelayCore/SealedTunnel/TunnelHostReader.hpp"
#include "Shared/Chat/ChatStreaming.hpp"
#include "Shared/Crypto/CryptoIdentity.hpp"
#include "Shared/RemoteMessages/TunnelRequest.hpp"
#include "Shared/RemoteMessages/TunnelResponseChunk.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace RelayCore {

// The tunnel host's side of its relay connection: takes the client's public key from the first
// frame (closing the connection for a key its owner does not accept), then opens each sealed
// request and answers it from the back end in a task of its own, sealing every chunk.
// Everything here runs on the connection's event loop.
class TunnelHostHandler : public TunnelConnection::Handler,
                          public std::enable_shared_from_this<TunnelHostHandler> {
public:
    TunnelHostHandler(Shared::CryptoIdentity identity, std::string sessionToken,
                      std::shared_ptr<Shared::ChatStreaming> backend,
                      std::vector<Platform::Bytes> acceptedClientKeys);

    void channelActive(const std::shared_ptr<TunnelConnection>& connection) override;
    void channelRead(std::span<const std::uint8_t> bytes) override;
    void errorCaught(const std::error_code& error) override;
    void channelInactive() override;

    // Starts the task that answers the request.
    void serve(Shared::TunnelRequest request);
    // Seals and writes one answer; dropped without a connection or session key.
    void send(const Shared::TunnelResponseChunk& chunk);
    // Cancels the requests being answered and waits until their tasks have ended.
    asio::awaitable<void> cancelRequests();

private:
    void closeConnection();

    TunnelHostReader reader_;
    std::shared_ptr<Shared::ChatStreaming> backend_;
    std::weak_ptr<TunnelConnection> channel_;
    std::optional<TaskSet> requests_;
};

} // namespace RelayCore
