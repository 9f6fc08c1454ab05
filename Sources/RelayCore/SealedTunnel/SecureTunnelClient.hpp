#pragma once

#include "Platform/Bytes.hpp"
#include "Platform/OnOwnLoop.hpp"
#include "RelayCore/SealedTunnel/TunnelConnection.hpp"
#include "RelayCore/SealedTunnel/TunnelResponseRouter.hpp"
#include "Shared/Chat/ChatStreaming.hpp"
#include "Shared/Crypto/CryptoIdentity.hpp"
#include "Shared/Crypto/SecureChannel.hpp"
#include "Shared/RemoteMessages/TunnelRequest.hpp"

#include <asio.hpp>

#include <memory>
#include <span>
#include <string>

namespace RelayCore {

// A chat back end that asks a SecureTunnelHost through the token-matched TCP relay. It knows
// the host's public key beforehand, announces the session token, sends its own public key in
// clear and seals every request under the session key both ends derive. Requests are answered
// one at a time, in the order they are made.
class SecureTunnelClient : public Shared::ChatStreaming {
public:
    // Derives the session key (throws its error, for example for a host key that is not 32
    // bytes); no network activity.
    SecureTunnelClient(std::string relayHost, int relayPort, std::string sessionToken,
                       const Shared::CryptoIdentity& identity,
                       std::span<const std::uint8_t> peerPublicKeyRaw);
    ~SecureTunnelClient() override;

    SecureTunnelClient(const SecureTunnelClient&) = delete;
    SecureTunnelClient& operator=(const SecureTunnelClient&) = delete;

    // Connects to the relay and sends the token and key frames; throws what fails (and keeps
    // no event loop then). Requests may follow at once: the relay keeps them for the host.
    asio::awaitable<void> start();
    // Closes the connection and shuts its event loop down; never fails. Requests still waiting
    // end with TunnelError::noResponse.
    asio::awaitable<void> stop();

    asio::awaitable<std::vector<std::string>> listModels() override;
    asio::awaitable<std::set<std::string>> capabilities(std::string model) override;
    Shared::ChatDeltaStream streamChat(std::string model, std::vector<Shared::ChatMessage> messages,
                                       Shared::ChatOptions options) override;
    using Shared::ChatStreaming::streamChat;
    // The connection stays open until stop().
    asio::awaitable<void> close() override;

    const std::string& relayHost() const { return relayHost_; }
    int relayPort() const { return relayPort_; }
    const std::string& sessionToken() const { return sessionToken_; }
    const Platform::Bytes& myPublicKeyRaw() const { return myPublicKeyRaw_; }

private:
    TunnelResponseRouter::ChunkStream request(const Shared::TunnelRequest& request);

    std::string relayHost_;
    int relayPort_;
    std::string sessionToken_;
    Shared::SecureChannel channel_;
    Platform::Bytes myPublicKeyRaw_;
    std::shared_ptr<TunnelResponseRouter> router_;
    // Last: its loop stops before the members that the connection uses go.
    Platform::OnOwnLoop<TunnelConnection> connection_;
};

} // namespace RelayCore
