#include "RelayCore/Host/IrohChatHost.hpp"

#include "P2P/Address/EndpointTicket.hpp"
#include "P2P/Address/RelayMap.hpp"
#include "Platform/JsonCoding.hpp"
#include "RelayCore/Host/RequestRefusal.hpp"
#include "RelayCore/Peer/LivePath.hpp"
#include "RelayCore/Peer/LoopbackFilter.hpp"
#include "RelayCore/Peer/ProxyTunFilter.hpp"
#include "RelayCore/Support/ErrorDescription.hpp"
#include "RelayCore/Support/TaskSet.hpp"
#include "RelayCore/Transport/IrohTransport.hpp"
#include "RelayCore/Transport/TunnelError.hpp"
#include "Shared/Crypto/FrameEncoder.hpp"

#include <chrono>
#include <iostream>
#include <utility>

namespace RelayCore {

namespace {

// How long stop() waits for the host's tasks once the endpoint is closed.
constexpr std::chrono::nanoseconds tasksEndWithin = std::chrono::seconds(5);

using Shared::TunnelRequest;
using Shared::TunnelResponseChunk;

constexpr std::chrono::seconds shortOnlineWait{4};
constexpr std::chrono::seconds longOnlineWait{6};

// What a chat's answer may hold in the host while its phone does not read.
constexpr std::size_t chatBacklogBytes = 256 * 1024;

// Whether the endpoint came online within the limit; any failure of the wait counts as not.
asio::awaitable<bool> waitUntilOnline(std::shared_ptr<P2P::Endpoint> endpoint,
                                      std::chrono::nanoseconds limit) {
    auto online = [](std::shared_ptr<P2P::Endpoint> waiting) -> asio::awaitable<bool> {
        co_await waiting->online();
        co_return true;
    };
    try {
        co_return co_await IrohTransport::withTimeout(limit, online(std::move(endpoint)));
    } catch (...) {
        co_return false;
    }
}

} // namespace

std::shared_ptr<IrohChatHost> IrohChatHost::create(std::optional<Platform::Bytes> secretKey,
                                                   std::shared_ptr<Shared::ChatStreaming> backend,
                                                   std::vector<std::string> ownRelays,
                                                   bool localOnly,
                                                   const Platform::UserDefaults& defaults,
                                                   ChatHostLimits limits) {
    return std::shared_ptr<IrohChatHost>(new IrohChatHost(std::move(secretKey), std::move(backend),
                                                          std::move(ownRelays), localOnly, defaults,
                                                          limits));
}

IrohChatHost::IrohChatHost(std::optional<Platform::Bytes> secretKey,
                           std::shared_ptr<Shared::ChatStreaming> backend,
                           std::vector<std::string> ownRelays, bool localOnly,
                           const Platform::UserDefaults& defaults, ChatHostLimits limits)
    : backend_(std::move(backend)), secretKey_(std::move(secretKey)),
      ownRelays_(std::move(ownRelays)), localOnly_(localOnly), defaults_(defaults), limits_(limits),
      budget_(limits.hostBytes, limits.connectionBytes) {
}

IrohChatHost::EndpointHandle IrohChatHost::bind(P2P::RelayMode relayMode) const {
    return IrohTransport::bindEndpoint(secretKey_, std::move(relayMode), defaults_);
}

asio::awaitable<IrohChatHost::EndpointHandle> IrohChatHost::bindHostEndpoint() const {
    if (localOnly_) {
        co_return bind(P2P::RelayMode::disabled());
    }
    if (ownRelays_.empty()) {
        auto endpoint = bind(P2P::RelayMode::defaults());
        co_await waitUntilOnline(endpoint, shortOnlineWait);
        co_return endpoint;
    }
    const auto relayOverride = IrohTransport::relayOverride(defaults_);
    if (relayOverride == "auto") {
        auto endpoint = bind(IrohTransport::ownRelayMode(ownRelays_, defaults_));
        if (co_await waitUntilOnline(endpoint, shortOnlineWait)) {
            co_return endpoint;
        }
        co_await endpoint->closeAndWait();
        endpoint = bind(P2P::RelayMode::defaults());
        co_await waitUntilOnline(endpoint, shortOnlineWait);
        co_return endpoint;
    }
    EndpointHandle endpoint;
    if (relayOverride == IrohTransport::libraryDefaultsKeyword) {
        endpoint = bind(P2P::RelayMode::defaults());
    } else if (relayOverride == "de-1") {
        endpoint = bind(IrohTransport::ownRelayMode(ownRelays_, defaults_));
    } else {
        endpoint = bind(P2P::RelayMode::custom(P2P::RelayMap::fromUrls({relayOverride})));
    }
    co_await waitUntilOnline(endpoint, longOnlineWait);
    co_return endpoint;
}

asio::awaitable<void> IrohChatHost::start() {
    auto endpoint = co_await bindHostEndpoint();
    const auto address = endpoint->address();
    std::cout << "[iroh-host] relay=" << address.relayUrl.value_or("nil")
              << " direct=" << address.directAddresses.size() << std::endl;

    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    const auto executor = co_await asio::this_coro::executor;
    auto tasks = std::make_shared<TaskSet>(executor);
    {
        std::lock_guard lock(mutex_);
        endpoint_ = endpoint;
        acceptCancelled_ = cancelled;
        tasks_ = tasks;
        trimmer_ = std::make_shared<Platform::HeapTrimmer>(executor);
    }
    tasks->spawn(acceptLoop(weak_from_this(), std::move(endpoint), std::move(cancelled), tasks));
}

asio::awaitable<void> IrohChatHost::stop() {
    EndpointHandle endpoint;
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::shared_ptr<TaskSet> tasks;
    {
        std::lock_guard lock(mutex_);
        endpoint = std::exchange(endpoint_, nullptr);
        cancelled = std::exchange(acceptCancelled_, nullptr);
        tasks = std::exchange(tasks_, nullptr);
    }
    if (cancelled) {
        *cancelled = true;
    }
    // Closing the endpoint also ends a pending accept.
    if (endpoint) {
        co_await endpoint->closeAndWait();
    }
    // The tasks' last completions come from the endpoint's thread: until they are in, the
    // executor they resume on must stay. Closing the endpoint ends them; a stream still waiting
    // for a silent back end is left behind after a while, as before.
    if (tasks) {
        try {
            co_await IrohTransport::withTimeout(tasksEndWithin, tasks->whenAllFinished());
        } catch (const IrohTransport::TimeoutError&) {
        }
    }
    // Its timer is the executor's: it goes while that still runs.
    std::lock_guard lock(mutex_);
    trimmer_.reset();
}

IrohChatHost::EndpointHandle IrohChatHost::currentEndpoint() const {
    std::lock_guard lock(mutex_);
    return endpoint_;
}

std::string IrohChatHost::ticket() const {
    auto endpoint = currentEndpoint();
    if (!endpoint) {
        throw TunnelError::notStarted();
    }
    // The ticket is read on the phone, another machine: this machine's loopback addresses
    // would only make it probe its own.
    return P2P::EndpointTicket(
               filterLoopbackAddresses(filterProxyTunAddresses(endpoint->address())))
        .toString();
}

std::string IrohChatHost::endpointId() const {
    auto endpoint = currentEndpoint();
    if (!endpoint) {
        throw TunnelError::notStarted();
    }
    return endpoint->id().toString();
}

std::optional<std::string> IrohChatHost::homeRelay() const {
    auto endpoint = currentEndpoint();
    if (!endpoint) {
        return std::nullopt;
    }
    return endpoint->address().relayUrl;
}

std::optional<Shared::LivePathInfo> IrohChatHost::liveTransport() const {
    std::optional<P2P::Connection> connection;
    {
        std::lock_guard lock(mutex_);
        if (!activeConns_.empty()) {
            connection = activeConns_.begin()->second;
        }
    }
    if (!connection) {
        return std::nullopt;
    }
    return livePathOf(connection->pathSnapshots());
}

asio::awaitable<void> IrohChatHost::acceptLoop(std::weak_ptr<IrohChatHost> weakHost,
                                               EndpointHandle endpoint,
                                               std::shared_ptr<std::atomic<bool>> cancelled,
                                               std::shared_ptr<TaskSet> tasks) {
    auto host = weakHost.lock();
    if (!host) {
        co_return;
    }
    while (auto incoming = co_await endpoint->accept()) {
        if (*cancelled) {
            break;
        }
        tasks->spawn(handleConnection(weakHost, std::move(*incoming), tasks));
    }
}

asio::awaitable<void> IrohChatHost::handleConnection(std::weak_ptr<IrohChatHost> weakHost,
                                                     P2P::Incoming incoming,
                                                     std::shared_ptr<TaskSet> tasks) {
    if (auto host = weakHost.lock()) {
        co_await host->connectionLifetime(std::move(incoming), std::move(tasks));
    }
}

asio::awaitable<void> IrohChatHost::connectionLifetime(P2P::Incoming incoming,
                                                       std::shared_ptr<TaskSet> tasks) {
    std::optional<P2P::Connection> connection;
    try {
        auto connecting = co_await incoming.accept();
        connection.emplace(co_await connecting.complete());
    } catch (...) {
        co_return; // never counted
    }
    const auto remoteId = connection->remoteId().toString();
    adjustClients(remoteId, +1);
    {
        std::lock_guard lock(mutex_);
        activeConns_.insert_or_assign(remoteId, *connection);
    }

    const auto account = budget_.openAccount();
    for (;;) {
        std::optional<P2P::BiStream> stream;
        try {
            stream.emplace(co_await connection->acceptBi());
        } catch (...) {
            break; // closed or lost
        }
        tasks->spawn(serve(weak_from_this(), std::move(*stream), account));
    }
    account->close();

    {
        std::lock_guard lock(mutex_);
        activeConns_.erase(remoteId);
    }
    adjustClients(remoteId, -1);
    returnFreedMemory();
}

void IrohChatHost::returnFreedMemory() const {
    std::shared_ptr<Platform::HeapTrimmer> trimmer;
    {
        std::lock_guard lock(mutex_);
        trimmer = trimmer_;
    }
    if (trimmer) {
        trimmer->trimSoon();
    }
}

void IrohChatHost::adjustClients(const std::string& remoteId, int delta) {
    std::int64_t clients = 0;
    {
        std::lock_guard lock(mutex_);
        auto found = connsByRemote_.find(remoteId);
        const auto count = (found == connsByRemote_.end() ? 0 : found->second) + delta;
        if (count < 1) {
            if (found != connsByRemote_.end()) {
                connsByRemote_.erase(found);
            }
        } else {
            connsByRemote_[remoteId] = count;
        }
        clients = static_cast<std::int64_t>(connsByRemote_.size());
    }
    if (onClientCountChanged) {
        onClientCountChanged(clients);
    }
}

asio::awaitable<void> IrohChatHost::serve(std::weak_ptr<IrohChatHost> weakHost,
                                          P2P::BiStream stream,
                                          std::shared_ptr<RequestBudget::Account> account) {
    if (auto host = weakHost.lock()) {
        {
            RequestBudget::Charge charge(std::move(account));
            co_await host->answer(stream, charge);
        }
        host->returnFreedMemory();
    }
}

asio::awaitable<void> IrohChatHost::answer(P2P::BiStream& stream, RequestBudget::Charge& charge) {
    // A request that is too long, broken off or not a request is answered with what is wrong:
    // the phone learns it at once instead of waiting for its time-out.
    std::optional<TunnelRequest> request;
    std::exception_ptr unreadable;
    try {
        const auto bytes = co_await readRequest(stream.recv, charge);
        request.emplace(Platform::decodeJson<TunnelRequest>(bytes));
    } catch (...) {
        unreadable = std::current_exception();
    }
    if (unreadable) {
        charge.release();
        co_await fail(unreadable, stream.send);
        co_return;
    }

    std::exception_ptr failure;
    try {
        co_await respond(std::move(*request), stream.send);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await fail(failure, stream.send);
        co_return;
    }
    try {
        co_await stream.send.finish();
    } catch (...) {
        // The peer has what was written; nothing more to tell it.
    }
}

asio::awaitable<std::vector<std::uint8_t>>
IrohChatHost::readRequest(P2P::RecvStream& recv, RequestBudget::Charge& charge) const {
    // Large enough that a request of photos takes few trips to the transport's thread.
    constexpr std::size_t pieceBytes = 256 * 1024;
    // Kept in the pieces they came in until the end: a buffer grown as they come would hold up
    // to twice what was charged, and more while it moves.
    std::vector<std::vector<std::uint8_t>> pieces;
    std::size_t total = 0;
    // The rest of a refused request is not wanted: the phone is told to stop sending it.
    const auto refuse = [&recv](RequestRefusal refusal) {
        recv.stopReading();
        return refusal;
    };
    for (;;) {
        auto piece = co_await recv.readPiece(pieceBytes);
        if (piece.bytes.size() > limits_.requestBytes - total) {
            throw refuse(RequestRefusal::tooLarge(static_cast<std::int64_t>(limits_.requestBytes)));
        }
        if (!charge.grow(piece.bytes.size())) {
            throw refuse(RequestRefusal::busy());
        }
        total += piece.bytes.size();
        pieces.push_back(std::move(piece.bytes));
        if (piece.last) {
            break;
        }
    }
    if (pieces.size() == 1) {
        co_return std::move(pieces.front());
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(total);
    for (auto& piece : pieces) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        piece = {};
    }
    co_return bytes;
}

asio::awaitable<void> IrohChatHost::respond(TunnelRequest request, P2P::SendStream& send) {
    // Chunks are named before they are awaited on: GCC 12 may destroy a temporary in a
    // co_await expression twice.
    const TunnelResponseChunk done{TunnelResponseChunk::Done{}};
    if (std::holds_alternative<TunnelRequest::ListModels>(request.value)) {
        auto names = co_await backend_->listModels();
        const TunnelResponseChunk models{TunnelResponseChunk::Models{std::move(names)}};
        co_await write(models, send);
        co_await write(done, send);
        co_return;
    }
    if (auto* ask = std::get_if<TunnelRequest::Capabilities>(&request.value)) {
        const auto capabilities = co_await backend_->capabilities(ask->model);
        const TunnelResponseChunk answer{TunnelResponseChunk::Capabilities{
            std::vector<std::string>(capabilities.begin(), capabilities.end())}};
        co_await write(answer, send);
        co_await write(done, send);
        co_return;
    }
    auto& chat = std::get<TunnelRequest::Chat>(request.value);
    // A chat's tokens need little throughput: a phone that stalls holds this much here, no more.
    send.setBacklogLimit(chatBacklogBytes);
    auto deltas = backend_->streamChat(std::move(chat.model), std::move(chat.messages),
                                       std::move(chat.options));
    // A phone that is gone ends the chat at once, also while the model server is silent: the
    // back end stops its request, and the model server its work.
    send.whenStopped([cancel = deltas.canceller()] { cancel(); });
    std::optional<Shared::GenerationStats> lastStats;
    while (auto delta = co_await deltas.next()) {
        if (auto* finished = std::get_if<Shared::ChatDelta::Done>(&delta->value)) {
            lastStats = finished->stats;
        } else {
            const auto chunk = TunnelResponseChunk::from(*delta);
            co_await write(chunk, send);
        }
    }
    const TunnelResponseChunk last{TunnelResponseChunk::Done{lastStats}};
    co_await write(last, send);
}

asio::awaitable<void> IrohChatHost::write(const TunnelResponseChunk& chunk, P2P::SendStream& send) {
    const auto json = Platform::encodeJson(chunk);
    auto frame = Shared::FrameEncoder::encode(
        std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
    co_await send.writeAll(std::move(frame));
}

asio::awaitable<void> IrohChatHost::fail(std::exception_ptr error, P2P::SendStream& send) {
    const TunnelResponseChunk failureChunk{TunnelResponseChunk::Failure{describe(error)}};
    try {
        co_await write(failureChunk, send);
        co_await send.finish();
    } catch (...) {
        // The stream is gone: nobody is left to tell.
    }
}

} // namespace RelayCore
