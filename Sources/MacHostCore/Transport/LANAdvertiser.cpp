/*
 * Runs a TCP listener and its network announcement on the advertiser's one-thread queue and
 * connects the caller's coroutine to it. start wraps its completion handler so that the result is
 * posted back to the caller's executor, then posts beginStart to the queue. beginStart opens the
 * acceptor, spawns the accept loop and creates the announcer, whose first outcome calls
 * finishStart to complete the start. A listener being set up sits in starting_ until success moves
 * it to listener_, and stop and the destructor do their work on the queue through waitOn.
 */
#include "MacHostCore/Transport/LANAdvertiser.hpp"

#include "MacHostCore/Transport/LANForwarder.hpp"
#include "Platform/AcceptBackoff.hpp"
#include "Platform/RunOn.hpp"
#include "Platform/ServiceAnnouncer.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace MacHostCore {

using asio::ip::tcp;

struct LANAdvertiser::Listener {
    std::shared_ptr<tcp::acceptor> acceptor;
    std::uint16_t port = 0;
    std::optional<Platform::ServiceAnnouncer> announcer;

    // The acceptor is shared with acceptConnections; closing it here makes that loop see it closed
    // and end.
    ~Listener() {
        std::error_code ignored;
        acceptor->close(ignored);
    }
};

namespace {

// Listens on every address, both families where the host has IPv6, at a port the system picks.
std::shared_ptr<tcp::acceptor> openAcceptor(asio::io_context& queue) {
    auto acceptor = std::make_shared<tcp::acceptor>(queue);
    // Port 0 lets the system pick the port. One IPv6 socket with v6_only off also takes IPv4
    // connections; if opening it or setting the option fails, an IPv4-only socket is used, and any
    // failure from then on throws to beginStart.
    tcp::endpoint any(tcp::v6(), 0);
    std::error_code error;
    acceptor->open(any.protocol(), error);
    if (!error)
        acceptor->set_option(asio::ip::v6_only(false), error);
    if (error) {
        acceptor->close(error);
        any = tcp::endpoint(tcp::v4(), 0);
        acceptor->open(any.protocol());
    }
    acceptor->set_option(tcp::acceptor::reuse_address(true));
    acceptor->bind(any);
    acceptor->listen();
    return acceptor;
}

} // namespace

LANAdvertiser::LANAdvertiser(std::string serviceName, std::int64_t upstreamPort)
    : serviceName_(std::move(serviceName)), upstreamPort_(upstreamPort) {
}

LANAdvertiser::~LANAdvertiser() {
    // Listener state is touched only on the queue, so this runs there. finishStart fails a start
    // that is still pending with operation_aborted and does nothing when none is.
    Platform::waitOn(queue(), [this] {
        listener_.reset();
        finishStart(std::make_exception_ptr(
            std::system_error(asio::error::operation_aborted, "LANAdvertiser destroyed")));
    });
}

asio::awaitable<void> LANAdvertiser::start() {
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(
        [this](auto handler) {
            // The caller's executor is kept busy until its completion has run there.
            auto caller = asio::prefer(asio::get_associated_executor(handler),
                                       asio::execution::outstanding_work.tracked);
            // The handler may be move-only, while std::function needs a copyable target, so the
            // completion holds it through a shared pointer.
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            StartCompletion completion = [shared, caller](std::exception_ptr failure) {
                // A null failure means success; posting resumes the awaiting coroutine on its own
                // executor, not on the queue.
                asio::post(caller, [shared, failure] { std::move (*shared)(failure); });
            };
            asio::post(queue(), [this, completion = std::move(completion)]() mutable {
                beginStart(std::move(completion));
            });
        },
        asio::use_awaitable);
}

void LANAdvertiser::beginStart(StartCompletion completion) {
    // exchange returns the previous value: a second call fails at once with logic_error and leaves
    // the first start untouched.
    if (std::exchange(startRequested_, true)) {
        completion(std::make_exception_ptr(
            std::logic_error("LANAdvertiser::start() may only be called once")));
        return;
    }
    try {
        auto listener = std::make_unique<Listener>();
        listener->acceptor = openAcceptor(queue());
        listener->port = listener->acceptor->local_endpoint().port();
        // The accept loop runs before the announcement is established, so connections accepted
        // while the start is pending are forwarded too.
        asio::co_spawn(queue(), acceptConnections(listener->acceptor), asio::detached);
        listener->announcer.emplace(queue().get_executor(),
                                    Platform::ServiceAnnouncer::Service{
                                        serviceName_, std::string(serviceType), listener->port},
                                    [this](std::exception_ptr failure) { finishStart(failure); });
        // The completion is stored only after every step above succeeded; if one throws, the
        // partly built listener is destroyed and the completion gets the exception.
        starting_ = std::move(listener);
        pendingStart_ = std::move(completion);
    } catch (...) {
        completion(std::current_exception());
    }
}

// Completes the start once: on the first outcome of the announcement.
void LANAdvertiser::finishStart(std::exception_ptr failure) {
    if (!pendingStart_)
        return;
    auto completion = std::exchange(pendingStart_, {});
    if (failure) {
        // Destroying the failed listener closes its acceptor, which ends its accept loop.
        starting_.reset();
        completion(failure);
        return;
    }
    {
        // port_ is set before the completion runs, so port() is nonzero once start has returned.
        std::lock_guard lock(mutex_);
        port_ = starting_->port;
    }
    listener_ = std::move(starting_);
    completion(nullptr);
}

asio::awaitable<void> LANAdvertiser::acceptConnections(std::shared_ptr<tcp::acceptor> acceptor) {
    Platform::AcceptBackoff backoff(acceptor->get_executor());
    for (;;) {
        auto [error, inbound] =
            co_await acceptor->async_accept(asio::experimental::as_tuple(asio::use_awaitable));
        // Closing the acceptor also fails a pending accept; this check tells that apart from
        // accept errors, which go to the backoff.
        if (!acceptor->is_open())
            co_return; // stopped: a connection accepted meanwhile is dropped
        if (error) {
            if (!co_await backoff.pauseAfter(error))
                co_return;
            continue;
        }
        backoff.reset();
        // The forwarder keeps itself alive, so nothing is kept here.
        LANForwarder::start(std::move(inbound), upstreamPort_);
    }
}

void LANAdvertiser::stop() {
    // Only listener_ is reset; a listener still in starting_ goes on and completes its start
    // later.
    Platform::waitOn(queue(), [this] { listener_.reset(); });
}

std::int64_t LANAdvertiser::port() const {
    std::lock_guard lock(mutex_);
    return port_;
}

} // namespace MacHostCore
