/*
 * Connects to a peer named by a ticket and carries tunnel requests over that connection. start
 * makes up to three timed attempts, each on a freshly bound endpoint with its own relay choice,
 * and stores the endpoint and connection that succeed under a mutex. stop clears them and closes
 * the endpoint. request spawns a stream task that opens a bidirectional stream per request and
 * decodes its frames into chunks. When no chunk arrived at all, it restarts the connection once
 * and tries again. listModels, capabilities and streamChat are built on request.
 */
#include "RelayCore/Client/IrohChatClient.hpp"

#include "P2P/Address/EndpointTicket.hpp"
#include "Platform/JsonCoding.hpp"
#include "RelayCore/Peer/LivePath.hpp"
#include "RelayCore/Peer/ProxyTunFilter.hpp"
#include "RelayCore/Transport/IrohTransport.hpp"
#include "RelayCore/Transport/RelayRegistry.hpp"
#include "RelayCore/Transport/TunnelError.hpp"
#include "Shared/Crypto/FrameDecoder.hpp"

#include <chrono>
#include <utility>

namespace RelayCore {

namespace {

using Shared::ConnectStage;
using Shared::TunnelRequest;
using Shared::TunnelResponseChunk;

// Attempt 0 uses the own relays when any are given. Attempt 1 uses those the probe found usable,
// and later attempts use the transport's default relays. With localOnly, every attempt has relays
// disabled.
constexpr int attemptCount = 3;
constexpr std::chrono::seconds directAttemptLimit{4};
constexpr std::chrono::seconds relayAttemptLimit{12};
// Upper bound on the bytes asked for in each read of a response stream.
constexpr std::size_t readPieceBytes = 65'536;
// Longer than any attempt, so that an attempt's own time limit decides when a dial gives up.
constexpr std::chrono::milliseconds dialHandshakeTimeout{13'000};

// Turns a chat's chunks into deltas as each one is decoded, so that a token reaches the chat's
// consumer in one hop. Chunks after done or a failure go into a finished stream: dropped.
class ChatDeltaSink {
public:
    explicit ChatDeltaSink(Shared::ChatDeltaStream::Sink sink) : sink_(std::move(sink)) {}

    void yield(TunnelResponseChunk chunk) const {
        // Token, thinking and done pass on as deltas, and done also finishes the stream. A failure
        // finishes it with a remote TunnelError. Any other chunk kind, such as models, is ignored.
        if (auto* token = std::get_if<TunnelResponseChunk::Token>(&chunk.value)) {
            sink_.yield({std::move(*token)});
        } else if (auto* thinking = std::get_if<TunnelResponseChunk::Thinking>(&chunk.value)) {
            sink_.yield({std::move(*thinking)});
        } else if (auto* done = std::get_if<TunnelResponseChunk::Done>(&chunk.value)) {
            sink_.yield({std::move(*done)});
            sink_.finish();
        } else if (auto* failure = std::get_if<TunnelResponseChunk::Failure>(&chunk.value)) {
            sink_.finish(std::make_exception_ptr(TunnelError::remote(failure->message)));
        }
    }

    // runRequest checks this to stop quietly once the chat's consumer has gone.
    bool isTerminated() const { return sink_.isTerminated(); }

private:
    Shared::ChatDeltaStream::Sink sink_;
};

} // namespace

std::shared_ptr<IrohChatClient>
IrohChatClient::create(asio::any_io_executor executor, std::string ticket,
                       std::optional<Platform::Bytes> secretKey, std::vector<std::string> ownRelays,
                       bool localOnly, const Platform::UserDefaults& defaults) {
    // The client is always owned by a shared_ptr, which request and streamChat need for
    // shared_from_this.
    return std::shared_ptr<IrohChatClient>(
        new IrohChatClient(std::move(executor), std::move(ticket), std::move(secretKey),
                           std::move(ownRelays), localOnly, defaults));
}

IrohChatClient::IrohChatClient(asio::any_io_executor executor, std::string ticket,
                               std::optional<Platform::Bytes> secretKey,
                               std::vector<std::string> ownRelays, bool localOnly,
                               const Platform::UserDefaults& defaults)
    : executor_(std::move(executor)), ticket_(std::move(ticket)), secretKey_(std::move(secretKey)),
      ownRelays_(std::move(ownRelays)), localOnly_(localOnly), defaults_(defaults) {
}

IrohChatClient::EndpointHandle IrohChatClient::bind(P2P::RelayMode relayMode) const {
    // Each call binds a new endpoint, so every connection attempt starts with its own endpoint.
    return IrohTransport::bindEndpoint(secretKey_, std::move(relayMode), defaults_,
                                       dialHandshakeTimeout);
}

// The answer comes back as a stream holding one list, so start can take it on attempt 1 or never
// look at it.
Platform::AsyncStream<std::vector<std::string>> IrohChatClient::probeOwnRelays() const {
    // The probe runs to its end even when start() no longer waits for it.
    auto [result, sink] = Platform::AsyncStream<std::vector<std::string>>::make();
    auto probe =
        [](std::vector<std::string> relays,
           Platform::AsyncStream<std::vector<std::string>>::Sink answer) -> asio::awaitable<void> {
        // An HTTP session of the probe's own, kept until every probe has ended.
        Platform::HttpClient session;
        answer.yield(co_await RelayRegistry::usableRelays(std::move(relays), {session, {}}));
        answer.finish();
    };
    // Detached: the coroutine holds its own copies of the relays and the sink, so it does not
    // depend on this client staying alive.
    asio::co_spawn(executor_, probe(ownRelays_, sink), asio::detached);
    return std::move(result);
}

asio::awaitable<P2P::Connection>
IrohChatClient::connectOnce(EndpointHandle endpoint, std::string ticket, bool waitUntilOnline) {
    // Only relay attempts wait here, so the relay connection is in place before dialling.
    if (waitUntilOnline) {
        co_await endpoint->online();
    }
    // The ticket is parsed again on each attempt, and its address goes through
    // filterProxyTunAddresses before the dial.
    auto address = filterProxyTunAddresses(P2P::EndpointTicket::parse(ticket).address());
    co_return co_await endpoint->connect(std::move(address), IrohTransport::alpnText());
}

asio::awaitable<void> IrohChatClient::start(StageCallback onStage) {
    std::optional<Platform::AsyncStream<std::vector<std::string>>> probe;
    // The probe starts before attempt 0, so it runs while the direct attempt is timing out.
    if (!localOnly_ && !ownRelays_.empty()) {
        probe.emplace(probeOwnRelays());
    }

    for (int attempt = 0; attempt < attemptCount; ++attempt) {
        std::optional<P2P::RelayMode> relayMode; // none: the transport's default relays
        if (localOnly_) {
            relayMode = P2P::RelayMode::disabled();
        } else if (attempt == 0) {
            if (!ownRelays_.empty()) {
                relayMode = IrohTransport::ownRelayMode(ownRelays_, defaults_);
            }
        } else if (attempt == 1) {
            std::vector<std::string> usable;
            if (probe) {
                try {
                    // Waits for the probe to end. An empty stream or a thrown probe leaves usable
                    // empty, and attempt 1 falls back to the default relays.
                    if (auto answered = co_await probe->next()) {
                        usable = std::move(*answered);
                    }
                } catch (...) {
                    // A probe that fails found no relay.
                }
            }
            if (!usable.empty()) {
                relayMode = IrohTransport::ownRelayMode(usable, defaults_);
            }
        }

        // Example: attempt 0 reports directLAN even with own relays. Attempt 1 reports relay only
        // when the probe found relays, otherwise fallbackRelay. With localOnly, later attempts
        // report relay, because their mode holds disabled.
        if (onStage) {
            onStage(attempt == 0 ? ConnectStage::directLAN
                    : relayMode  ? ConnectStage::relay
                                 : ConnectStage::fallbackRelay);
        }
        auto endpoint = bind(relayMode.value_or(P2P::RelayMode::defaults()));
        const bool waitUntilOnline = attempt > 0 && !localOnly_;
        // Attempt 0 gets 4 s and later attempts 12 s each, so three timeouts take about 28 s. The
        // dial handshake timeout of 13 s stays longer than any attempt.
        const auto limit = attempt == 0 ? directAttemptLimit : relayAttemptLimit;

        std::optional<P2P::Connection> connection;
        try {
            // Only a timeout moves on to the next attempt. Any other exception leaves start at
            // once.
            connection.emplace(co_await IrohTransport::withTimeout(
                limit, connectOnce(endpoint, ticket_, waitUntilOnline)));
        } catch (const IrohTransport::TimeoutError&) {
        }
        if (!connection) {
            // The endpoint of a failed attempt is closed before the next attempt binds a new one.
            co_await endpoint->closeAndWait();
            continue;
        }

        {
            std::lock_guard lock(mutex_);
            endpoint_ = endpoint;
            connection_ = std::move(connection);
        }
        if (!localOnly_) {
            // Runs detached on its own handle to the endpoint until online() returns.
            auto stayOnline = [](EndpointHandle online) -> asio::awaitable<void> {
                co_await online->online();
            };
            asio::co_spawn(executor_, stayOnline(std::move(endpoint)), asio::detached);
        }
        co_return;
    }
    // Reached only after every attempt has timed out.
    throw IrohTransport::TimeoutError();
}

asio::awaitable<void> IrohChatClient::stop() {
    // Clears the fields under the lock and closes outside it, so the mutex is never held across a
    // co_await. A second call finds no endpoint and returns.
    EndpointHandle endpoint;
    {
        std::lock_guard lock(mutex_);
        connection_.reset();
        endpoint = std::exchange(endpoint_, nullptr);
    }
    if (endpoint) {
        co_await endpoint->closeAndWait();
    }
}

asio::awaitable<void> IrohChatClient::close() {
    co_await stop();
}

std::optional<P2P::Connection> IrohChatClient::currentConnection() const {
    std::lock_guard lock(mutex_);
    // Copied out under the lock, so callers use the connection without holding the mutex.
    return connection_;
}

std::optional<Shared::LivePathInfo> IrohChatClient::livePath() const {
    auto connection = currentConnection();
    if (!connection) {
        return std::nullopt;
    }
    return livePathOf(connection->pathSnapshots());
}

IrohChatClient::ChunkStream IrohChatClient::request(TunnelRequest request) {
    // self keeps the client alive while the spawned task runs, even after the caller drops its own
    // reference.
    return ChunkStream::spawn(executor_,
                              [self = shared_from_this(), request = std::move(request)](
                                  Sink sink) mutable -> asio::awaitable<void> {
                                  co_await self->runRequest(std::move(request), std::move(sink));
                              });
}

template <typename ChunkSink>
asio::awaitable<void> IrohChatClient::runRequest(TunnelRequest request, ChunkSink sink) {
    // Example: a try on a dead connection yields no frame, so stop and start run and the request
    // goes once more. If that second try also yields nothing, its exception is rethrown, or
    // noResponse if it ended cleanly. Once a frame has reached the sink there is no retry, because
    // the consumer has already seen part of an answer.
    bool retried = false;
    for (;;) {
        bool frameCame = false;
        std::exception_ptr failure;
        try {
            auto connection = currentConnection();
            if (!connection) {
                throw TunnelError::notStarted();
            }
            co_await exchange(std::move(*connection), request, sink, frameCame);
        } catch (...) {
            failure = std::current_exception();
        }
        // Once the consumer has gone, any failure is dropped along with the answer.
        if (sink.isTerminated()) {
            co_return; // the consumer has gone
        }
        if (frameCame || retried) {
            if (failure) {
                std::rethrow_exception(failure);
            }
            if (!frameCame) {
                throw TunnelError::noResponse();
            }
            co_return;
        }
        co_await stop();
        // Restarted without a stage callback. A TimeoutError from start propagates to the consumer
        // of the stream.
        co_await start();
        retried = true;
    }
}

template <typename ChunkSink>
asio::awaitable<void> IrohChatClient::exchange(P2P::Connection connection,
                                               const TunnelRequest& request, const ChunkSink& sink,
                                               bool& frameCame) {
    // The request travels as JSON, sent when the bidirectional stream is opened.
    auto stream = co_await connection.openBiWithRequest(Platform::encodeJson(request));

    Shared::FrameDecoder decoder;
    // Reads until the stream reports its end with no value, or gives an empty piece.
    while (auto piece = co_await stream.recv.read(readPieceBytes)) {
        if (piece->empty()) {
            break;
        }
        const auto frames = decoder.push(*piece);
        for (std::size_t index = 0; index < frames.size(); ++index) {
            // frameCame is set only after a frame has decoded and been yielded. A first frame that
            // fails to decode therefore still counts as no response and allows the retry.
            sink.yield(Platform::decodeJson<TunnelResponseChunk>(frames[index]));
            frameCame = true;
            if (index == 0 && frames.size() > 1) {
                // Many frames came at once: let the consumer take the first one before the
                // rest is decoded.
                co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            }
        }
    }
}

asio::awaitable<std::vector<std::string>> IrohChatClient::listModels() {
    // Skips chunks of other kinds until a Models or Failure chunk arrives. A stream that ends
    // without either gives noResponse.
    auto chunks = request({TunnelRequest::ListModels{}});
    while (auto chunk = co_await chunks.next()) {
        if (auto* models = std::get_if<TunnelResponseChunk::Models>(&chunk->value)) {
            co_return std::move(models->models);
        }
        if (auto* failure = std::get_if<TunnelResponseChunk::Failure>(&chunk->value)) {
            throw TunnelError::remote(failure->message);
        }
    }
    throw TunnelError::noResponse();
}

asio::awaitable<std::set<std::string>> IrohChatClient::capabilities(std::string model) {
    auto chunks = request({TunnelRequest::Capabilities{std::move(model)}});
    while (auto chunk = co_await chunks.next()) {
        if (auto* found = std::get_if<TunnelResponseChunk::Capabilities>(&chunk->value)) {
            // The list becomes a set, so duplicate capability names collapse into one.
            co_return std::set<std::string>(found->capabilities.begin(), found->capabilities.end());
        }
        if (auto* failure = std::get_if<TunnelResponseChunk::Failure>(&chunk->value)) {
            throw TunnelError::remote(failure->message);
        }
    }
    throw TunnelError::noResponse();
}

Shared::ChatDeltaStream IrohChatClient::streamChat(std::string model,
                                                   std::vector<Shared::ChatMessage> messages,
                                                   Shared::ChatOptions options) {
    // The chat reads its request's answer itself, to the end even after done or a failure.
    return Shared::ChatDeltaStream::spawn(
        executor_,
        [self = shared_from_this(),
         request = TunnelRequest{TunnelRequest::Chat{std::move(model), std::move(messages),
                                                     std::move(options)}}](
            Shared::ChatDeltaStream::Sink sink) mutable -> asio::awaitable<void> {
            // Named: GCC 12 may destroy a temporary in a co_await expression twice.
            ChatDeltaSink deltas(std::move(sink));
            // ChatDeltaSink takes the place of the chunk sink: runRequest needs only its yield and
            // isTerminated.
            co_await self->runRequest(std::move(request), std::move(deltas));
        });
}

} // namespace RelayCore
