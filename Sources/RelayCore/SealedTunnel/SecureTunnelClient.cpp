/*
 * Implements a chat back end that reaches a remote host through a relay. The constructor derives
 * the session channel. start() opens the connection on its own loop and sends the token and
 * public-key frames. Each request is sealed and passed to the shared router, which returns the
 * stream its answer chunks arrive on. The connection's handler delivers opened chunks to that same
 * router. listModels, capabilities and streamChat each read chunks until the kind they wait for,
 * and turn a Failure chunk into TunnelError::remote. stop() closes the connection and fails
 * whatever the router still holds with noResponse.
 */
#include "RelayCore/SealedTunnel/SecureTunnelClient.hpp"

#include "RelayCore/Transport/TunnelError.hpp"
#include "RelayCore/SealedTunnel/TunnelClientHandler.hpp"
#include "RelayCore/SealedTunnel/TunnelWire.hpp"
#include "Shared/Crypto/FrameEncoder.hpp"

#include <exception>
#include <utility>
#include <variant>

namespace RelayCore {
namespace {

using Chunk = Shared::TunnelResponseChunk;

// Turns the answer chunks of a chat request into the chat's deltas.
asio::awaitable<void> relayChat(TunnelResponseRouter::ChunkStream chunks,
                                Shared::ChatDeltaStream::Sink deltas) {
    // Reads until the stream ends or a Done chunk arrives. Chunk kinds other than these four, such
    // as Models, are skipped without a delta.
    while (auto chunk = co_await chunks.next()) {
        if (const auto* token = std::get_if<Chunk::Token>(&chunk->value)) {
            deltas.yield(Shared::ChatDelta{*token});
        } else if (const auto* thinking = std::get_if<Chunk::Thinking>(&chunk->value)) {
            deltas.yield(Shared::ChatDelta{*thinking});
        } else if (const auto* done = std::get_if<Chunk::Done>(&chunk->value)) {
            deltas.yield(Shared::ChatDelta{*done});
            // Done is yielded as the last delta and ends the relay even if the stream has not
            // ended.
            co_return;
        } else if (const auto* failure = std::get_if<Chunk::Failure>(&chunk->value)) {
            // A Failure chunk ends the deltas with a remote error that carries the host's message.
            throw TunnelError::remote(failure->message);
        }
    }
}

Platform::Bytes utf8Bytes(const std::string& text) {
    return Platform::toBytes(text);
}

asio::awaitable<void> closeAndEndRequests(std::shared_ptr<TunnelConnection> connection,
                                          std::shared_ptr<TunnelResponseRouter> router) {
    // The close is awaited first, so the router is failed only after the read loop has handed over
    // its last chunk. Any request still waiting then gets noResponse.
    co_await connection->closeAndWait();
    router->fail(std::make_exception_ptr(TunnelError::noResponse()));
}

} // namespace

// channel_ is built from sessionToken_, which is declared and therefore initialised before it. If
// the key derivation throws, no object is made.
SecureTunnelClient::SecureTunnelClient(std::string relayHost, int relayPort,
                                       std::string sessionToken,
                                       const Shared::CryptoIdentity& identity,
                                       std::span<const std::uint8_t> peerPublicKeyRaw)
    : relayHost_(std::move(relayHost)), relayPort_(relayPort),
      sessionToken_(std::move(sessionToken)),
      channel_(identity.sessionKey(peerPublicKeyRaw, utf8Bytes(sessionToken_))),
      myPublicKeyRaw_(identity.publicKeyRaw()), router_(std::make_shared<TunnelResponseRouter>()) {
}

SecureTunnelClient::~SecureTunnelClient() = default;

asio::awaitable<void> SecureTunnelClient::start() {
    // The handler shares channel_ and router_ with this client, and the connection owns the
    // handler.
    auto handler = std::make_shared<TunnelClientHandler>(channel_, router_);
    try {
        // The frames go out in order, each written and waited for: the token first, then this
        // client's raw public key.
        co_await connection_.start(
            [&](asio::io_context& loop) {
                return TunnelConnection::openAndSend(
                    loop, relayHost_, relayPort_, handler,
                    {Shared::FrameEncoder::encode(utf8Bytes(sessionToken_)),
                     Shared::FrameEncoder::encode(myPublicKeyRaw_)});
            },
            "the tunnel client");
    } catch (...) {
        // A failed start keeps nothing running (a second start leaves the first one be).
        if (!connection_.started()) {
            router_->fail(std::make_exception_ptr(TunnelError::noResponse()));
        }
        throw;
    }
}

asio::awaitable<void> SecureTunnelClient::stop() {
    co_await connection_.stop([this](const std::shared_ptr<TunnelConnection>& connection) {
        return closeAndEndRequests(connection, router_);
    });
}

TunnelResponseRouter::ChunkStream
SecureTunnelClient::request(const Shared::TunnelRequest& request) {
    // Without a connection the stream fails at once with notStarted instead of waiting in the
    // router.
    if (!connection_.get()) {
        return TunnelResponseRouter::ChunkStream::failed(
            std::make_exception_ptr(TunnelError::notStarted()));
    }
    Platform::Bytes frame;
    try {
        // An encoding or sealing error ends only this request's stream, and nothing has been sent
        // for it.
        frame = TunnelWire::sealedFrame(request, channel_);
    } catch (...) {
        return TunnelResponseRouter::ChunkStream::failed(std::current_exception());
    }
    // The router sends the frame and returns the stream for its answer. Since chunks carry no
    // request id, answers are matched to requests by order.
    return router_->begin(std::move(frame));
}

asio::awaitable<std::vector<std::string>> SecureTunnelClient::listModels() {
    auto chunks = request(Shared::TunnelRequest{Shared::TunnelRequest::ListModels{}});
    // Only the first Models chunk is used. Other chunks before it, apart from Failure, are
    // ignored, and nothing after it is read.
    while (auto chunk = co_await chunks.next()) {
        if (auto* models = std::get_if<Chunk::Models>(&chunk->value)) {
            co_return std::move(models->models);
        }
        if (const auto* failure = std::get_if<Chunk::Failure>(&chunk->value)) {
            throw TunnelError::remote(failure->message);
        }
    }
    // Reached when the stream ends without a Models chunk, for example on a lone Done or when the
    // connection ends.
    throw TunnelError::noResponse();
}

asio::awaitable<std::set<std::string>> SecureTunnelClient::capabilities(std::string model) {
    auto chunks =
        request(Shared::TunnelRequest{Shared::TunnelRequest::Capabilities{std::move(model)}});
    while (auto chunk = co_await chunks.next()) {
        if (const auto* capabilities = std::get_if<Chunk::Capabilities>(&chunk->value)) {
            // Duplicates collapse in the set: ["vision","tools","vision"] becomes
            // {"tools","vision"}.
            co_return std::set<std::string>(capabilities->capabilities.begin(),
                                            capabilities->capabilities.end());
        }
        if (const auto* failure = std::get_if<Chunk::Failure>(&chunk->value)) {
            throw TunnelError::remote(failure->message);
        }
    }
    throw TunnelError::noResponse();
}

Shared::ChatDeltaStream SecureTunnelClient::streamChat(std::string model,
                                                       std::vector<Shared::ChatMessage> messages,
                                                       Shared::ChatOptions options) {
    // Fails before any request is built when nothing has started.
    if (!connection_.started()) {
        return Shared::ChatDeltaStream::failed(std::make_exception_ptr(TunnelError::notStarted()));
    }
    auto chunks = request(Shared::TunnelRequest{
        Shared::TunnelRequest::Chat{std::move(model), std::move(messages), std::move(options)}});
    // The relay coroutine runs on the connection's executor and owns the chunk stream, so
    // streamChat returns before any chunk is read.
    return Shared::ChatDeltaStream::spawn(
        connection_.get()->executor(),
        [chunks = std::move(chunks)](Shared::ChatDeltaStream::Sink deltas) mutable {
            return relayChat(std::move(chunks), std::move(deltas));
        });
}

asio::awaitable<void> SecureTunnelClient::close() {
    co_return;
}

} // namespace RelayCore
