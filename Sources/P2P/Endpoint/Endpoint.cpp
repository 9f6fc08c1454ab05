/*
 * Endpoint::bind builds a one-thread EventLoopGroup and a QuicEndpoint tied to its loop, then
 * posts the core's start there. Every later call reaches the core on that loop by posting, by
 * Platform::runOn or by Platform::waitOn. The small coroutines below take the core by shared
 * pointer, so it stays alive while they run there. Each dialled or accepted connection gets a
 * ConnectionLease that shares the loop group, so the group stays as long as any connection handle
 * does.
 */
#include "P2P/Endpoint/Endpoint.hpp"

#include "P2P/Endpoint/ConnectionLease.hpp"
#include "P2P/Quic/QuicEndpoint.hpp"
#include "Platform/EventLoopGroup.hpp"
#include "Platform/RunOn.hpp"

namespace P2P {

namespace {

// Picks the relays the core starts with from the relay mode.
RelayMap relaysOf(const EndpointOptions& options) {
    const auto& mode = options.relayMode;
    switch (mode.kind()) {
    case RelayMode::Kind::disabled:
        return {};
    case RelayMode::Kind::defaults:
        return options.defaultRelays;
    case RelayMode::Kind::custom:
        return mode.map();
    }
    // Reached only by a kind outside the three cases; such a kind gets no relays.
    return {};
}

asio::awaitable<void> closeOn(std::shared_ptr<QuicEndpoint> core) {
    core->close();
    co_return;
}

asio::awaitable<std::shared_ptr<QuicConnection>> acceptOn(std::shared_ptr<QuicEndpoint> core) {
    co_return co_await core->accept();
}

asio::awaitable<std::shared_ptr<QuicConnection>>
dialFrom(std::shared_ptr<QuicEndpoint> core, EndpointAddress address, std::string protocol) {
    co_return co_await core->dial(std::move(address), std::move(protocol));
}

asio::awaitable<void> onlineOn(std::shared_ptr<QuicEndpoint> core) {
    co_await core->online();
}

} // namespace

Endpoint Endpoint::bind(EndpointOptions options) {
    auto relays = relaysOf(options);
    auto loop =
        std::make_shared<Platform::EventLoopGroup>(1, Platform::EventLoopGroup::Ending::finishWork);
    auto core = std::make_shared<QuicEndpoint>(loop->loop(0), options, std::move(relays));
    // Start is posted, not called, so it runs on the endpoint's thread after bind has returned.
    asio::post(loop->loop(0).get_executor(), [core] { core->start(); });
    return Endpoint(std::move(loop), std::move(core));
}

Endpoint::Endpoint(std::shared_ptr<Platform::EventLoopGroup> loop,
                   std::shared_ptr<QuicEndpoint> core)
    : loop_(std::move(loop)), core_(std::move(core)), id_(core_->id()) {
}

Endpoint::Endpoint(Endpoint&&) noexcept = default;
Endpoint& Endpoint::operator=(Endpoint&& other) noexcept {
    if (this != &other) {
        // The old state moves into released, whose destructor closes and releases the old core as
        // ~Endpoint does, after the new members are taken over.
        Endpoint released(std::move(*this));
        loop_ = std::move(other.loop_);
        core_ = std::move(other.core_);
        id_ = other.id_;
    }
    return *this;
}

Endpoint::~Endpoint() {
    // A moved-from endpoint has no core and has nothing to close.
    if (core_) {
        close();
        // The core is released on its own thread, where all its work runs.
        asio::post(loop_->loop(0).get_executor(), [core = std::move(core_)] {});
    }
}

EndpointAddress Endpoint::address() const {
    // Blocks the calling thread until the loop answers.
    return Platform::waitOn(loop_->loop(0), [core = core_] { return core->address(); });
}

asio::awaitable<void> Endpoint::online() {
    co_await Platform::runOn(loop_->loop(0), onlineOn(core_));
}

asio::awaitable<Connection> Endpoint::connect(EndpointAddress address, std::string protocol) {
    // The local copy keeps the loop group for the lease after the wait, without touching members
    // of an endpoint that may have moved or gone.
    auto loop = loop_;
    auto connection = co_await Platform::runOn(
        loop->loop(0), dialFrom(core_, std::move(address), std::move(protocol)));
    co_return co_await Connection::make(std::make_shared<ConnectionLease>(loop, connection));
}

asio::awaitable<std::optional<Incoming>> Endpoint::accept() {
    auto loop = loop_;
    auto connection = co_await Platform::runOn(loop->loop(0), acceptOn(core_));
    // A null connection means the core has closed, which is reported as no incoming connection.
    if (!connection) {
        co_return std::nullopt;
    }
    co_return Incoming(std::make_shared<ConnectionLease>(loop, connection));
}

void Endpoint::close() {
    if (core_) {
        // Posted: the close runs later on the endpoint's thread.
        asio::post(loop_->loop(0).get_executor(), [core = core_] { core->close(); });
    }
}

asio::awaitable<void> Endpoint::closeAndWait() {
    if (core_) {
        // closeOn wraps the core's close in a coroutine, so the caller resumes only after the
        // close has run on the loop.
        co_await Platform::runOn(loop_->loop(0), closeOn(core_));
    }
}

} // namespace P2P
