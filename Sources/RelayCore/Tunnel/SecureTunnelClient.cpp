/*
 * Connects to a relay as the client end of a sealed tunnel and turns requests into sealed frames
 * whose answers come back as chunk streams. start opens one connection on its own single-thread
 * loop and sends the session token and this side's public key as the first two frames. All
 * requests share one router that pairs each sealed request with the answers that follow it. stop,
 * or a failed start, fails the router so that waiting streams end with noResponse.
 */
#include "RelayCore/Tunnel/SecureTunnelClient.hpp"

#include "RelayCore/Transport/TunnelError.hpp"
#include "RelayCore/Tunnel/TunnelClientHandler.hpp"
#include "RelayCore/Tunnel/TunnelWire.hpp"
#include "Shared/Crypto/FrameEncoder.hpp"

#include <exception>
#include <stdexcept>
#include <utility>
#include <variant>

namespace RelayCore {
namespace {

using Chunk = Shared::TunnelResponseChunk;

// Turns the answer chunks of a chat request into the chat's deltas.
asio::awaitable<void> relayChat(TunnelResponseRouter::ChunkStream chunks,
                                Shared::ChatDeltaStream::Sink deltas) {
    // Chunks of other kinds are skipped; if the chunk stream ends before a Done, the task returns
    // without yielding one.
    while (auto chunk = co_await chunks.next()) {
        if (const auto* token = std::get_if<Chunk::Token>(&chunk->value)) {
            deltas.yield(Shared::ChatDelta{*token});
        } else if (const auto* thinking = std::get_if<Chunk::Thinking>(&chunk->value)) {
            deltas.yield(Shared::ChatDelta{*thinking});
        } else if (const auto* done = std::get_if<Chunk::Done>(&chunk->value)) {
            deltas.yield(Shared::ChatDelta{*done});
            co_return;
        } else if (const auto* failure = std::get_if<Chunk::Failure>(&chunk->value)) {
            // A failure chunk ends the deltas by throwing the far side's message as a remote
            // error.
            throw TunnelError::remote(failure->message);
        }
    }
}

Platform::Bytes utf8Bytes(const std::string& text) {
    return Platform::toBytes(text);
}

} // namespace

SecureTunnelClient::SecureTunnelClient(std::string relayHost, int relayPort,
                                       std::string sessionToken,
                                       const Shared::CryptoIdentity& identity,
                                       std::span<const std::uint8_t> peerPublicKeyRaw)
    : relayHost_(std::move(relayHost)), relayPort_(relayPort),
      sessionToken_(std::move(sessionToken)),
      channel_(identity.sessionKey(peerPublicKeyRaw, utf8Bytes(sessionToken_))),
      myPublicKeyRaw_(identity.publicKeyRaw()), router_(std::make_shared<TunnelResponseRouter>()) {
}

SecureTunnelClient::~SecureTunnelClient() {
    if (group_) {
        group_->shutdown();
    }
    connection_.reset();
}

asio::awaitable<void> SecureTunnelClient::start() {
    // Only one start per running client; stop empties group_, and after that start is accepted
    // again.
    if (group_) {
        throw std::logic_error("the tunnel client is already started");
    }
    auto group = std::make_unique<Platform::EventLoopGroup>(1);
    auto& loop = group->next();
    auto handler = std::make_shared<TunnelClientHandler>(channel_, router_);
    std::shared_ptr<TunnelConnection> connection;
    try {
        // Each step is spawned on the connection's loop and awaited, so the socket is touched only
        // from that loop while the caller waits on its own executor.
        connection = co_await asio::co_spawn(
            loop, TunnelConnection::open(loop, relayHost_, relayPort_, handler),
            asio::use_awaitable);
        // The token frame goes out before the key frame; writeAndWait throws when its frame was
        // not written, which lands in the catch below.
        co_await asio::co_spawn(
            loop, connection->writeAndWait(Shared::FrameEncoder::encode(utf8Bytes(sessionToken_))),
            asio::use_awaitable);
        co_await asio::co_spawn(
            loop, connection->writeAndWait(Shared::FrameEncoder::encode(myPublicKeyRaw_)),
            asio::use_awaitable);
    } catch (...) {
        // A failed start keeps nothing running.
        router_->fail(std::make_exception_ptr(TunnelError::noResponse()));
        group->shutdown();
        connection.reset();
        throw;
    }
    // Members are set only after both frames are written, so request() reports notStarted until
    // start succeeds.
    group_ = std::move(group);
    connection_ = std::move(connection);
}

asio::awaitable<void> SecureTunnelClient::stop() {
    if (connection_) {
        co_await asio::co_spawn(connection_->executor(), connection_->closeAndWait(),
                                asio::use_awaitable);
    }
    // Runs even without a connection, so any stream still waiting on the router ends with
    // noResponse.
    router_->fail(std::make_exception_ptr(TunnelError::noResponse()));
    if (group_) {
        group_->shutdown();
    }
    connection_.reset();
    group_.reset();
}

TunnelResponseRouter::ChunkStream
SecureTunnelClient::request(const Shared::TunnelRequest& request) {
    // Nothing is sent; the stream fails at once.
    if (!connection_) {
        return TunnelResponseRouter::ChunkStream::failed(
            std::make_exception_ptr(TunnelError::notStarted()));
    }
    Platform::Bytes frame;
    try {
        // A request that cannot be sealed fails only its own stream, with the sealing error; the
        // connection stays up.
        frame = TunnelWire::sealedFrame(request, channel_);
    } catch (...) {
        return TunnelResponseRouter::ChunkStream::failed(std::current_exception());
    }
    return router_->begin(std::move(frame));
}

asio::awaitable<std::vector<std::string>> SecureTunnelClient::listModels() {
    auto chunks = request(Shared::TunnelRequest{Shared::TunnelRequest::ListModels{}});
    // The first Models chunk is the answer and a Failure chunk throws remote; a stream that ends
    // before either gives noResponse.
    while (auto chunk = co_await chunks.next()) {
        if (auto* models = std::get_if<Chunk::Models>(&chunk->value)) {
            co_return std::move(models->models);
        }
        if (const auto* failure = std::get_if<Chunk::Failure>(&chunk->value)) {
            throw TunnelError::remote(failure->message);
        }
    }
    throw TunnelError::noResponse();
}

asio::awaitable<std::set<std::string>> SecureTunnelClient::capabilities(std::string model) {
    auto chunks =
        request(Shared::TunnelRequest{Shared::TunnelRequest::Capabilities{std::move(model)}});
    while (auto chunk = co_await chunks.next()) {
        if (const auto* capabilities = std::get_if<Chunk::Capabilities>(&chunk->value)) {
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
    // Checks group_ rather than connection_, but start and stop set and clear the two together.
    if (!group_) {
        return Shared::ChatDeltaStream::failed(std::make_exception_ptr(TunnelError::notStarted()));
    }
    auto chunks = request(Shared::TunnelRequest{
        Shared::TunnelRequest::Chat{std::move(model), std::move(messages), std::move(options)}});
    // The delta task runs on the connection's loop, where the chunks are read.
    return Shared::ChatDeltaStream::spawn(
        connection_->executor(),
        [chunks = std::move(chunks)](Shared::ChatDeltaStream::Sink deltas) mutable {
            return relayChat(std::move(chunks), std::move(deltas));
        });
}

asio::awaitable<void> SecureTunnelClient::close() {
    // Does nothing; ending the connection is left to stop.
    co_return;
}

} // namespace RelayCore
