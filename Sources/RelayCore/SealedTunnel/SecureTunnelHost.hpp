#pragma once

#include "Platform/Bytes.hpp"
#include "Platform/OnOwnLoop.hpp"
#include "RelayCore/SealedTunnel/TunnelConnection.hpp"
#include "RelayCore/SealedTunnel/TunnelHostHandler.hpp"
#include "Shared/Chat/ChatStreaming.hpp"
#include "Shared/Crypto/CryptoIdentity.hpp"

#include <asio.hpp>

#include <memory>
#include <string>
#include <vector>

namespace RelayCore {

// The host end of the sealed tunnel: connects to the token-matched relay, announces the session
// token, waits for the client's public key and serves each sealed request from the back end.
// Only clients whose public key the owner passes in `acceptedClientKeys` (the keys of paired
// clients) are served; a connection presenting another key is closed.
class SecureTunnelHost {
public:
    SecureTunnelHost(std::string relayHost, int relayPort, std::string sessionToken,
                     Shared::CryptoIdentity identity,
                     std::shared_ptr<Shared::ChatStreaming> backend,
                     std::vector<Platform::Bytes> acceptedClientKeys);
    ~SecureTunnelHost();

    SecureTunnelHost(const SecureTunnelHost&) = delete;
    SecureTunnelHost& operator=(const SecureTunnelHost&) = delete;

    // Connects and writes the token frame; throws what fails (and keeps no event loop then).
    asio::awaitable<void> start();
    // Closes the connection, ends the requests being answered and shuts the event loop down;
    // never fails.
    asio::awaitable<void> stop();

private:
    std::string relayHost_;
    int relayPort_;
    std::string sessionToken_;
    Shared::CryptoIdentity identity_;
    std::shared_ptr<Shared::ChatStreaming> backend_;
    std::vector<Platform::Bytes> acceptedClientKeys_;
    // Owned by the connection, so that it goes with it, before the loop its requests wait on.
    std::weak_ptr<TunnelHostHandler> handler_;
    // Last: its loop stops before the members that the connection uses go.
    Platform::OnOwnLoop<TunnelConnection> connection_;
};

} // namespace RelayCore
