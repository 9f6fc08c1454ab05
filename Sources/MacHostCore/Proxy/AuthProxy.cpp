/*
 * Runs the authenticating proxy. start builds one settings object and one connection registry for
 * all connections, binds a listener on the first of two event loops and spawns an accept loop that
 * hands each socket to a ClientConnection on the executor group.next() gives. The group owns all
 * running work, so stop and the destructor end everything by destroying it. A second start without
 * stop throws, and a bind or resolve failure throws from asio and leaves the proxy stopped.
 */
#include "MacHostCore/Proxy/AuthProxy.hpp"

#include "MacHostCore/Proxy/ClientConnection.hpp"
#include "MacHostCore/Proxy/ConnectionRegistry.hpp"
#include "MacHostCore/Proxy/ProxyRequestHandler.hpp"
#include "Platform/AcceptBackoff.hpp"
#include "Platform/DescriptorLimit.hpp"
#include "Platform/EventLoopGroup.hpp"

#include <asio/experimental/as_tuple.hpp>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace MacHostCore {

namespace {

using asio::ip::tcp;
constexpr std::size_t loopCount = 2;

asio::awaitable<void> acceptLoop(tcp::acceptor acceptor, Platform::EventLoopGroup& group,
                                 std::shared_ptr<const ProxyRequestHandler::Settings> settings,
                                 std::shared_ptr<const ClientConnection::Shared> shared) {
    // as_tuple delivers accept errors as values instead of exceptions, so the loop itself decides
    // whether to pause and retry or stop.
    constexpr auto tupled = asio::experimental::as_tuple(asio::use_awaitable);
    Platform::AcceptBackoff backoff(acceptor.get_executor());
    for (;;) {
        auto [error, socket] = co_await acceptor.async_accept(group.next(), tupled);
        if (error) {
            // When pauseAfter yields false the loop ends and no more clients are accepted;
            // otherwise it tries again.
            if (!co_await backoff.pauseAfter(error)) {
                co_return;
            }
            continue;
        }
        backoff.reset();
        // No-delay makes small writes go out at once; the error_code overload leaves a failure to
        // set it unreported, and the connection starts anyway.
        socket.set_option(tcp::no_delay(true), error);
        // The socket belongs to its own loop; the connection runs there from now on.
        ClientConnection::start(std::move(socket), std::make_shared<ProxyRequestHandler>(settings),
                                shared);
    }
}

tcp::endpoint listenEndpoint(asio::io_context& context, const std::string& host,
                             std::uint16_t port) {
    asio::error_code error;
    const auto address = asio::ip::make_address(host, error);
    if (!error) {
        return {address, port};
    }
    tcp::resolver resolver(context);
    return resolver.resolve(host, std::to_string(port), tcp::resolver::passive).begin()->endpoint();
}

// Each client connection may hold a second descriptor to the model server.
std::size_t connectionCap(const ProxyLimits& limits, std::size_t descriptors) {
    const std::size_t usable =
        descriptors > limits.reservedDescriptors ? descriptors - limits.reservedDescriptors : 0;
    // With 1024 descriptors and 64 reserved: usable 960, cap 480, then lowered to maxConnections
    // if smaller; with no more descriptors than reserved the cap is 1. std::clamp requires
    // maxConnections to be at least 1.
    return std::clamp<std::size_t>(usable / 2, 1, limits.maxConnections);
}

} // namespace

AuthProxy::AuthProxy(AuthProxyConfiguration configuration, Clock clock, ProxyLimits limits)
    : configuration_(std::move(configuration)), clock_(std::move(clock)), limits_(limits) {
}

AuthProxy::~AuthProxy() {
    stop();
}

void AuthProxy::start() {
    // group_ is only set by a start that succeeded, so its presence means running.
    if (group_) {
        throw std::logic_error("AuthProxy is already running");
    }
    const auto& config = configuration_;
    // The rate limiters sit behind shared_ptr in one const settings object, so every connection's
    // handler counts against the same buckets; the first-party authenticator exists only when a
    // first-party key is configured.
    auto settings =
        std::make_shared<const ProxyRequestHandler::Settings>(ProxyRequestHandler::Settings{
            BearerAuthenticator(config.apiKey),
            std::make_shared<RateLimiter>(config.rateLimitCapacity, config.rateLimitInterval),
            config.firstPartyKey ? std::optional(BearerAuthenticator(*config.firstPartyKey))
                                 : std::nullopt,
            std::make_shared<RateLimiter>(config.firstPartyRateLimitCapacity,
                                          config.rateLimitInterval),
            PathPolicy(config.dangerousUnlocked),
            UpstreamAddress(config.upstreamHost, config.upstreamPort), clock_, limits_});
    // The descriptor count returned here sets the connection cap.
    const std::size_t descriptors = Platform::raiseDescriptorLimit();
    auto shared = std::make_shared<const ClientConnection::Shared>(ClientConnection::Shared{
        limits_, std::make_shared<ConnectionRegistry>(connectionCap(limits_, descriptors))});

    // A failed bind destroys the group again, so nothing keeps running.
    auto group = std::make_unique<Platform::EventLoopGroup>(loopCount);
    asio::io_context& listenLoop = group->loop(0);
    tcp::acceptor acceptor(listenLoop);
    const auto endpoint = listenEndpoint(listenLoop, config.listenHost, config.listenPort);
    acceptor.open(endpoint.protocol());
    // reuse_address lets a restarted proxy bind the port while sockets of an earlier run are still
    // in TIME_WAIT.
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    // The port is read back from the socket, so a requested port of 0 yields the one the system
    // chose.
    const std::uint16_t boundPort = acceptor.local_endpoint().port();

    // The loop keeps a reference to *group; moving the unique_ptr into group_ later does not move
    // the group itself, so that reference stays valid.
    asio::co_spawn(listenLoop,
                   acceptLoop(std::move(acceptor), *group, std::move(settings), std::move(shared)),
                   asio::detached);
    // group_ and port_ are set last, so a throw above leaves both as they were.
    group_ = std::move(group);
    port_ = boundPort;
}

// Resetting an empty pointer does nothing, so stop on a stopped proxy, or twice, is harmless.
void AuthProxy::stop() noexcept {
    // Destroying the group closes the listener and every client and upstream connection.
    group_.reset();
}

} // namespace MacHostCore
