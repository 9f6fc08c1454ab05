#pragma once

#include "Platform/OnOwnLoop.hpp"
#include "RelayCore/TcpRelay/RelayCoordinator.hpp"
#include "RelayCore/TcpRelay/RelayLimits.hpp"

#include <asio.hpp>

#include <atomic>
#include <memory>
#include <string>

namespace Platform {
class HeapTrimmer;
}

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
    asio::awaitable<void> acceptLoop(std::shared_ptr<asio::ip::tcp::acceptor> acceptor,
                                     std::weak_ptr<Platform::HeapTrimmer> trimmer);

    std::string host_;
    int desiredPort_;
    RelayForwardObserver onForward_;
    RelayLimits limits_;
    std::shared_ptr<RelayCoordinator> coordinator_;
    // Its loop stops before the members above, which the connections use, go.
    Platform::OnOwnLoop<asio::ip::tcp::acceptor> acceptor_;
    std::atomic<int> port_{0};
    // Gives memory back after connections close. It runs on the acceptor's loop and goes before
    // that loop stops; the connections hold it weakly.
    std::shared_ptr<Platform::HeapTrimmer> trimmer_;
};

} // namespace RelayCore
