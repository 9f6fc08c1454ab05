#pragma once

#include "Platform/OnOwnLoop.hpp"
#include "RelayCore/TcpRelay/RelayCoordinator.hpp"
#include "RelayCore/TcpRelay/RelayLimits.hpp"

#include <asio.hpp>

#include <atomic>
#include <memory>
#include <string>

namespace RelayCore {

// A TCP relay that pairs two connections announcing the same token and copies the bytes each
// sends after its token frame to the other. All connections run on one event-loop thread.
class RelayServer {
public:
    RelayServer(std::string host, int port, RelayForwardObserver onForward = {},
                RelayLimits limits = {});
    ~RelayServer();

    RelayServer(const RelayServer&) = delete;
    RelayServer& operator=(const RelayServer&) = delete;

    // Binds host:port and starts accepting; throws the bind error (and keeps no event loop then).
    asio::awaitable<void> start();
    // Closes the listener and every connection; never fails.
    asio::awaitable<void> stop();

    // The port actually bound (the system's choice when started with port 0).
    int port() const { return port_.load(); }

private:
    asio::awaitable<void> acceptLoop(std::shared_ptr<asio::ip::tcp::acceptor> acceptor);

    std::string host_;
    int desiredPort_;
    RelayForwardObserver onForward_;
    RelayLimits limits_;
    std::shared_ptr<RelayCoordinator> coordinator_;
    // Last: its loop stops before the members that the connections use go.
    Platform::OnOwnLoop<asio::ip::tcp::acceptor> acceptor_;
    std::atomic<int> port_{0};
};

} // namespace RelayCore
