/*
 * Runs the TCP relay listener. start() creates a one-thread event loop group, binds the listener
 * on that loop and spawns an accept loop there. The shared coordinator admits each accepted
 * socket, which then goes to its own RelayConnectionHandler. stop() closes the listener on its own
 * loop, which ends the accept loop, then shuts the group down and clears both. start() throws
 * while a group exists, so a server is restarted only after stop().
 */
#include "RelayCore/Relay/RelayServer.hpp"

#include "Platform/AcceptBackoff.hpp"
#include "RelayCore/Relay/RelayConnectionHandler.hpp"

#include <asio/experimental/as_tuple.hpp>

#include <stdexcept>
#include <utility>

namespace RelayCore {
namespace {

// Throws on a failed resolve, open or bind, and uses the first resolved address. reuse_address
// lets the port be bound again while old connections still linger.
std::shared_ptr<asio::ip::tcp::acceptor> bindListener(asio::io_context& loop,
                                                      const std::string& host, int port) {
    asio::ip::tcp::resolver resolver(loop);
    const auto endpoint =
        resolver.resolve(host, std::to_string(port), asio::ip::tcp::resolver::passive)
            .begin()
            ->endpoint();
    auto acceptor = std::make_shared<asio::ip::tcp::acceptor>(loop);
    acceptor->open(endpoint.protocol());
    acceptor->set_option(asio::socket_base::reuse_address(true));
    acceptor->bind(endpoint);
    acceptor->listen();
    return acceptor;
}

// A coroutine wrapper, so the bind can be spawned onto the group's loop and its exception carried
// back to start()'s awaiter.
asio::awaitable<std::shared_ptr<asio::ip::tcp::acceptor>> bindOn(asio::io_context& loop,
                                                                 std::string host, int port) {
    co_return bindListener(loop, host, port);
}

// Closing cancels any accept in progress. The loop then sees the listener closed and ends, even if
// the backoff lets it retry.
asio::awaitable<void> closeOnItsLoop(std::shared_ptr<asio::ip::tcp::acceptor> acceptor) {
    std::error_code ignored;
    acceptor->close(ignored);
    co_return;
}

} // namespace

RelayServer::RelayServer(std::string host, int port, RelayForwardObserver onForward,
                         RelayLimits limits)
    : host_(std::move(host)), desiredPort_(port), onForward_(std::move(onForward)), limits_(limits),
      coordinator_(std::make_shared<RelayCoordinator>(limits_)) {
}

// The destructor cannot await, so it shuts the group down directly instead of closing the listener
// on its loop first.
RelayServer::~RelayServer() {
    if (group_) {
        group_->shutdown();
    }
    acceptor_.reset();
}

asio::awaitable<void> RelayServer::start() {
    if (group_) {
        throw std::logic_error("the relay server is already started");
    }
    // The group stays in a local until the bind succeeds, so a failed bind leaves group_ null and
    // start() can be tried again.
    auto group = std::make_unique<Platform::EventLoopGroup>(1);
    auto& loop = group->next();
    // The listener is made on its own loop; a failure drops the group with it.
    auto acceptor =
        co_await asio::co_spawn(loop, bindOn(loop, host_, desiredPort_), asio::use_awaitable);
    const auto local = acceptor->local_endpoint();
    // port_ is the port actually bound, which is the system's choice when port 0 was asked for. It
    // falls back to the requested port only if the listener reports 0.
    port_ = local.port() != 0 ? local.port() : desiredPort_;
    group_ = std::move(group);
    acceptor_ = acceptor;
    asio::co_spawn(loop, acceptLoop(std::move(acceptor)), asio::detached);
}

// Without a prior start() both branches are skipped and this just returns.
asio::awaitable<void> RelayServer::stop() {
    if (acceptor_) {
        co_await asio::co_spawn(acceptor_->get_executor(), closeOnItsLoop(acceptor_),
                                asio::use_awaitable);
    }
    if (group_) {
        group_->shutdown();
    }
    acceptor_.reset();
    group_.reset();
}

// A failed accept waits as the backoff decides. The loop ends when pauseAfter returns false; a
// successful accept resets the backoff.
asio::awaitable<void> RelayServer::acceptLoop(std::shared_ptr<asio::ip::tcp::acceptor> acceptor) {
    Platform::AcceptBackoff backoff(acceptor->get_executor());
    while (acceptor->is_open()) {
        auto [error, socket] =
            co_await acceptor->async_accept(asio::experimental::as_tuple(asio::use_awaitable));
        if (error) {
            if (!co_await backoff.pauseAfter(error)) {
                co_return;
            }
            continue;
        }
        backoff.reset();
        std::error_code gone;
        // The coordinator admits by remote address. An error here means the peer has already gone,
        // so no place is asked for.
        const auto source = socket.remote_endpoint(gone);
        auto place = gone ? std::nullopt : coordinator_->admitUnpaired(source.address());
        if (!place) {
            // Over a cap on unpaired connections (or already gone): the descriptor is given back
            // at once rather than held by a connection that waits its turn.
            socket.close(gone);
            continue;
        }
        // Relayed pieces are small and wanted at once (streamed tokens): no Nagle delay.
        std::error_code ignored;
        socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        // The handler gets the socket, its admitted place, and the shared coordinator, observer
        // and limits. The loop keeps no reference to it once start() returns.
        std::make_shared<RelayConnectionHandler>(std::move(socket), std::move(*place), coordinator_,
                                                 onForward_, limits_)
            ->start();
    }
}

} // namespace RelayCore
