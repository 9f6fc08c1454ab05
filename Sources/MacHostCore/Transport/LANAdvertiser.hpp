#pragma once

#include "Platform/EventLoopGroup.hpp"

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace MacHostCore {

// Makes a service that listens only on loopback reachable and discoverable on the local
// network: a TCP listener on an automatically chosen port, announced through Avahi under the
// owner's service name, forwards every accepted connection byte for byte to
// 127.0.0.1:upstreamPort. It adds no framing, authentication or encryption of its own.
// Every listener and connection event runs on the advertiser's own one-thread queue.
class LANAdvertiser {
public:
    static constexpr std::string_view serviceType = "_tindercrest._tcp";

    LANAdvertiser(std::string serviceName, std::int64_t upstreamPort);
    // Ends the queue: a start still waiting fails with operation_aborted, the listener and
    // every forwarding still running are closed.
    ~LANAdvertiser();

    LANAdvertiser(const LANAdvertiser&) = delete;
    LANAdvertiser& operator=(const LANAdvertiser&) = delete;

    // Opens the listener, announces it and returns once the announcement is established
    // (under Avahi's alternative name when the owner's collides). Throws std::system_error
    // when the listener cannot be opened and Platform::ServiceAnnouncementError when the
    // announcement fails, kind daemonUnreachable when no Avahi daemon answers.
    // One advertiser serves one start.
    asio::awaitable<void> start();

    // Closes the listener and withdraws the announcement; forwardings already running go on until
    // they end. Has no effect on a start that has not returned yet.
    void stop();

    // The listener's port once start() has returned; 0 before.
    std::int64_t port() const;

    const std::string& serviceName() const { return serviceName_; }
    std::int64_t upstreamPort() const { return upstreamPort_; }

private:
    struct Listener;
    using StartCompletion = std::function<void(std::exception_ptr)>;

    void beginStart(StartCompletion completion);
    void finishStart(std::exception_ptr failure);
    asio::awaitable<void> acceptConnections(std::shared_ptr<asio::ip::tcp::acceptor> acceptor);
    asio::io_context& queue() { return queueThread_.loop(0); }

    const std::string serviceName_;
    const std::int64_t upstreamPort_;

    // Touched on the queue only.
    bool startRequested_ = false;
    StartCompletion pendingStart_;
    std::unique_ptr<Listener> starting_;
    std::unique_ptr<Listener> listener_;

    mutable std::mutex mutex_;
    std::int64_t port_ = 0; // guarded by mutex_

    // Last: runs the queue once everything else exists, and is stopped first.
    Platform::EventLoopGroup queueThread_{1};
};

} // namespace MacHostCore
