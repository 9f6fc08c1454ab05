#pragma once

#include "MacHostCore/Proxy/AuthProxyConfiguration.hpp"
#include "MacHostCore/Proxy/MonotonicClock.hpp"
#include "MacHostCore/Proxy/ProxyLimits.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace Platform {
class EventLoopGroup;
}

namespace MacHostCore {

// The authenticating reverse proxy in front of the local model server: admits HTTP/1.1 requests
// that carry one of two keys as a Bearer token, meters each key with its own token bucket, lets
// only the allowed model-server paths through and streams the model server's answers back.
// start(), stop() and port() are for one owner, one call at a time.
class AuthProxy {
public:
    using Clock = std::function<MonotonicClock::time_point()>;

    // `clock` is read once per request head for the buckets.
    explicit AuthProxy(AuthProxyConfiguration configuration, Clock clock = &MonotonicClock::now,
                       ProxyLimits limits = {});
    ~AuthProxy(); // stops
    AuthProxy(const AuthProxy&) = delete;
    AuthProxy& operator=(const AuthProxy&) = delete;

    // Listens on the configured address with new, full buckets and two event-loop threads. Raises
    // the process's soft descriptor limit to its hard limit first.
    // Throws std::system_error when the bind fails (then nothing keeps running and port() is
    // unchanged), std::invalid_argument for a capacity below 1, std::logic_error when running.
    void start();
    // Closes the listener and every connection and ends the threads. Never throws.
    void stop() noexcept;

    // The bound port after a successful start() (the chosen one when configured with 0); 0 before.
    std::uint16_t port() const { return port_.load(); }
    const AuthProxyConfiguration& configuration() const { return configuration_; }

private:
    const AuthProxyConfiguration configuration_;
    const Clock clock_;
    const ProxyLimits limits_;
    std::unique_ptr<Platform::EventLoopGroup> group_;
    std::atomic<std::uint16_t> port_{0};
};

} // namespace MacHostCore
