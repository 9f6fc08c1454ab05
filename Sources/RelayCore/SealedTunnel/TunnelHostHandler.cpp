/*
 * Serves sealed requests on the host's relay connection. The reader turns incoming bytes into
 * opened requests, each answered by a coroutine in the handler's task set, and every answer chunk
 * is sealed and written back through send(). The task set is made in channelActive on the
 * connection's executor. Answers hold the handler weakly and the handler holds the connection
 * weakly; once either is gone, chunks are dropped. cancelRequests cancels those tasks and awaits
 * their end. The reader's end-connection signal or any socket error closes the connection.
 */
#include "RelayCore/SealedTunnel/TunnelHostHandler.hpp"

#include "RelayCore/Support/ErrorDescription.hpp"
#include "RelayCore/SealedTunnel/TunnelWire.hpp"

#include <exception>
#include <utility>
#include <variant>

namespace RelayCore {
namespace {

using Chunk = Shared::TunnelResponseChunk;

// Answers one request as the peer-to-peer host does; every chunk goes through the handler,
// which may be gone by then.
asio::awaitable<void> answer(std::weak_ptr<TunnelHostHandler> handler,
                             std::shared_ptr<Shared::ChatStreaming> backend,
                             Shared::TunnelRequest request) {
    // Each chunk locks the handler again, so if the handler is freed mid-answer, output stops
    // while the back end call carries on.
    const auto send = [&handler](const Chunk& chunk) {
        if (auto live = handler.lock()) {
            live->send(chunk);
        }
    };
    std::exception_ptr failure;
    try {
        if (std::holds_alternative<Shared::TunnelRequest::ListModels>(request.value)) {
            auto models = co_await backend->listModels();
            send(Chunk{Chunk::Models{std::move(models)}});
            // Each single-answer request is followed by a Done chunk.
            send(Chunk{Chunk::Done{}});
        } else if (auto* asked = std::get_if<Shared::TunnelRequest::Capabilities>(&request.value)) {
            const auto capabilities = co_await backend->capabilities(asked->model);
            send(Chunk{Chunk::Capabilities{{capabilities.begin(), capabilities.end()}}});
            send(Chunk{Chunk::Done{}});
        } else if (auto* chat = std::get_if<Shared::TunnelRequest::Chat>(&request.value)) {
            auto deltas = backend->streamChat(std::move(chat->model), std::move(chat->messages),
                                              std::move(chat->options));
            std::optional<Shared::GenerationStats> stats;
            while (auto delta = co_await deltas.next()) {
                // The back end's own Done is held back so its stats travel in the single Done sent
                // after the loop. For example, two tokens and then Done are sent as Token, Token,
                // Done(stats).
                if (const auto* done = std::get_if<Shared::ChatDelta::Done>(&delta->value)) {
                    stats = done->stats;
                } else {
                    send(Chunk::from(*delta));
                }
            }
            // Also reached when the back end's stream ends without a Done, in which case the stats
            // stay empty.
            send(Chunk{Chunk::Done{stats}});
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure is sent outside the catch, as its description.
    if (failure) {
        send(Chunk{Chunk::Failure{describe(failure)}});
    }
}

} // namespace

TunnelHostHandler::TunnelHostHandler(Shared::CryptoIdentity identity, std::string sessionToken,
                                     std::shared_ptr<Shared::ChatStreaming> backend,
                                     std::vector<Platform::Bytes> acceptedClientKeys)
    : reader_(std::move(identity), std::move(sessionToken), std::move(acceptedClientKeys)),
      backend_(std::move(backend)) {
}

void TunnelHostHandler::channelActive(const std::shared_ptr<TunnelConnection>& connection) {
    channel_ = connection;
    // The task set exists only from activation onward, and serve() ignores requests that arrive
    // before it exists.
    requests_.emplace(connection->executor());
}

void TunnelHostHandler::channelRead(std::span<const std::uint8_t> bytes) {
    auto reading = reader_.push(bytes);
    for (auto& request : reading.requests) {
        serve(std::move(request));
    }
    // Requests already opened from this piece are started before the connection is closed.
    if (reading.endConnection) {
        closeConnection();
    }
}

void TunnelHostHandler::errorCaught(const std::error_code&) {
    closeConnection();
}

void TunnelHostHandler::channelInactive() {
}

void TunnelHostHandler::serve(Shared::TunnelRequest request) {
    if (requests_) {
        // The answer holds only a weak pointer to this handler, so the running tasks do not keep
        // it alive.
        requests_->spawn(answer(weak_from_this(), backend_, std::move(request)));
    }
}

void TunnelHostHandler::send(const Shared::TunnelResponseChunk& chunk) {
    auto connection = channel_.lock();
    const auto& secureChannel = reader_.secureChannel();
    // The chunk is dropped when the connection is gone or the reader has no session key yet.
    if (!connection || !secureChannel) {
        return;
    }
    try {
        connection->writeAndFlush(TunnelWire::sealedFrame(chunk, *secureChannel));
    } catch (const std::exception&) {
        // A chunk that cannot be encoded or sealed is dropped.
    }
}

asio::awaitable<void> TunnelHostHandler::cancelRequests() {
    if (requests_) {
        // Cancels first and then waits, so stop() returns only after every answer task has ended.
        requests_->cancelAll();
        co_await requests_->whenAllFinished();
    }
}

void TunnelHostHandler::closeConnection() {
    if (auto connection = channel_.lock()) {
        connection->close();
    }
}

} // namespace RelayCore
