/*
 * Runs the relay's listener: `start` binds through the `OnOwnLoop` wrapper and spawns `acceptLoop`
 * on the acceptor's executor. That loop admits each accepted socket against the coordinator's caps
 * and hands it, with its places, to a new connection handler. Every handler shares the same
 * coordinator, observer and limits, plus a weak handle to the heap trimmer. `stop` drops the
 * trimmer first, then closes the acceptor on its own loop, which ends the accept loop.
 */
#include "RelayCore/TcpRelay/RelayServer.hpp"

#include "Platform/AcceptBackoff.hpp"
#include "Platform/HeapTrimmer.hpp"
#include "RelayCore/TcpRelay/RelayConnectionHandler.hpp"

#include <asio/experimental/as_tuple.hpp>

#include <utility>

namespace RelayCore {
namespace {

std::shared_ptr<asio::ip::tcp::acceptor> bindListener(asio::io_context& loop,
                                                      const std::string& host, int port) {
    asio::ip::tcp::resolver resolver(loop);
    // Only the first resolved endpoint is bound, so a host name that resolves to several addresses
    // listens on one of them.
    const auto endpoint =
        resolver.resolve(host, std::to_string(port), asio::ip::tcp::resolver::passive)
            .begin()
            ->endpoint();
    auto acceptor = std::make_shared<asio::ip::tcp::acceptor>(loop);
    acceptor->open(endpoint.protocol());
    // Set before `bind` so a restart can bind the port again while old connections to it linger in
    // TIME_WAIT.
    acceptor->set_option(asio::socket_base::reuse_address(true));
    acceptor->bind(endpoint);
    acceptor->listen();
    return acceptor;
}

asio::awaitable<std::shared_ptr<asio::ip::tcp::acceptor>> bindOn(asio::io_context& loop,
                                                                 std::string host, int port) {
    co_return bindListener(loop, host, port);
}

asio::awaitable<void> closeOnItsLoop(std::shared_ptr<asio::ip::tcp::acceptor> acceptor) {
    std::error_code ignored;
    // Errors are ignored so `stop` cannot fail. Closing completes the pending accept with an
    // error, and the loop then finds the acceptor closed.
    acceptor->close(ignored);
    co_return;
}

} // namespace

RelayServer::RelayServer(std::string host, int port, RelayForwardObserver onForward,
                         RelayLimits limits)
    : host_(std::move(host)), desiredPort_(port), onForward_(std::move(onForward)), limits_(limits),
      coordinator_(std::make_shared<RelayCoordinator>(limits_)) {
}

RelayServer::~RelayServer() = default;

asio::awaitable<void> RelayServer::start() {
    co_await acceptor_.start(
        [this](asio::io_context& loop) { return bindOn(loop, host_, desiredPort_); },
        "the relay server");
    const auto& acceptor = acceptor_.get();
    const auto local = acceptor->local_endpoint();
    // With port 0 the system's chosen port is read back from the bound endpoint.
    port_ = local.port() != 0 ? local.port() : desiredPort_;
    trimmer_ = std::make_shared<Platform::HeapTrimmer>(acceptor->get_executor());
    asio::co_spawn(acceptor->get_executor(), acceptLoop(acceptor, trimmer_), asio::detached);
}

asio::awaitable<void> RelayServer::stop() {
    trimmer_.reset();
    co_await acceptor_.stop([](const std::shared_ptr<asio::ip::tcp::acceptor>& acceptor) {
        return closeOnItsLoop(acceptor);
    });
}

asio::awaitable<void> RelayServer::acceptLoop(std::shared_ptr<asio::ip::tcp::acceptor> acceptor,
                                              std::weak_ptr<Platform::HeapTrimmer> trimmer) {
    Platform::AcceptBackoff backoff(acceptor->get_executor());
    while (acceptor->is_open()) {
        auto [error, socket] =
            co_await acceptor->async_accept(asio::experimental::as_tuple(asio::use_awaitable));
        if (error) {
            // A failed accept waits out the backoff; when the backoff says to give up, the loop
            // ends.
            if (!co_await backoff.pauseAfter(error)) {
                co_return;
            }
            continue;
        }
        backoff.reset();
        std::error_code gone;
        const auto source = socket.remote_endpoint(gone);
        // A peer that has already disconnected has no remote endpoint and is not admitted.
        auto places = gone ? std::nullopt : coordinator_->admit(source.address());
        if (!places) {
            // Over a cap (or already gone): the descriptor is given back at once rather than
            // held by a connection that waits its turn.
            socket.close(gone);
            continue;
        }
        // Relayed pieces are small and wanted at once (streamed tokens): no Nagle delay.
        std::error_code ignored;
        socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        std::make_shared<RelayConnectionHandler>(std::move(socket), std::move(*places),
                                                 coordinator_, onForward_, limits_, trimmer)
            ->start();
    }
}

} // namespace RelayCore
