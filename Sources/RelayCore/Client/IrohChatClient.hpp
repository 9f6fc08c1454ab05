#pragma once

#include "P2P/Endpoint/Endpoint.hpp"
#include "Platform/AsyncStream.hpp"
#include "Platform/Bytes.hpp"
#include "Platform/UserDefaults.hpp"
#include "Shared/Chat/ChatStreaming.hpp"
#include "Shared/ConnectStage.hpp"
#include "Shared/RemoteMessages/TunnelRequest.hpp"
#include "Shared/RemoteMessages/TunnelResponseChunk.hpp"

#include <asio.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace RelayCore {

// The client end of the peer-to-peer chat transport: a chat back end that reaches an
// IrohChatHost from its endpoint ticket. It connects in up to three attempts of growing reach
// (straight at the host, through the own relays that answer, through the transport's default
// relays), and a request that fails before its first answer reconnects once by itself.
//
// start(), stop() and requests are for one caller, one at a time; the request and chat tasks
// run on the executor given at creation and keep the client alive while they run.
class IrohChatClient : public Shared::ChatStreaming,
                       public std::enable_shared_from_this<IrohChatClient> {
public:
    using StageCallback = std::function<void(Shared::ConnectStage)>;
    using ChunkStream = Platform::AsyncStream<Shared::TunnelResponseChunk>;

    // `defaults` (access token, the library's default relays) must outlive the client.
    static std::shared_ptr<IrohChatClient>
    create(asio::any_io_executor executor, std::string ticket,
           std::optional<Platform::Bytes> secretKey, std::vector<std::string> ownRelays,
           bool localOnly, const Platform::UserDefaults& defaults);

    IrohChatClient(const IrohChatClient&) = delete;
    IrohChatClient& operator=(const IrohChatClient&) = delete;

    // Connects in up to three attempts; `onStage` hears each attempt's stage before its
    // endpoint is bound. Throws a bind, ticket or connect error at once, or
    // IrohTransport::TimeoutError once all three attempts ran out of time.
    asio::awaitable<void> start(StageCallback onStage = {});
    // Forgets the connection and closes the endpoint. Never throws.
    asio::awaitable<void> stop();

    asio::awaitable<std::vector<std::string>> listModels() override;
    asio::awaitable<std::set<std::string>> capabilities(std::string model) override;
    using ChatStreaming::streamChat;
    Shared::ChatDeltaStream streamChat(std::string model, std::vector<Shared::ChatMessage> messages,
                                       Shared::ChatOptions options) override;
    std::optional<Shared::LivePathInfo> livePath() const override;
    asio::awaitable<void> close() override;

private:
    using EndpointHandle = std::shared_ptr<P2P::Endpoint>;
    using Sink = ChunkStream::Sink;

    IrohChatClient(asio::any_io_executor executor, std::string ticket,
                   std::optional<Platform::Bytes> secretKey, std::vector<std::string> ownRelays,
                   bool localOnly, const Platform::UserDefaults& defaults);

    EndpointHandle bind(P2P::RelayMode relayMode) const;
    Platform::AsyncStream<std::vector<std::string>> probeOwnRelays() const;
    static asio::awaitable<P2P::Connection> connectOnce(EndpointHandle endpoint, std::string ticket,
                                                        bool waitUntilOnline);
    std::optional<P2P::Connection> currentConnection() const;

    // The request's answers; see the class comment for the one reconnection.
    ChunkStream request(Shared::TunnelRequest request);
    // Hands the answer's chunks to `sink` (a ChunkStream's sink, or one that makes them chat
    // deltas) as they are decoded.
    template <typename ChunkSink>
    asio::awaitable<void> runRequest(Shared::TunnelRequest request, ChunkSink sink);
    template <typename ChunkSink>
    static asio::awaitable<void> exchange(P2P::Connection connection,
                                          const Shared::TunnelRequest& request,
                                          const ChunkSink& sink, bool& frameCame);

    const asio::any_io_executor executor_;
    const std::string ticket_;
    const std::optional<Platform::Bytes> secretKey_;
    const std::vector<std::string> ownRelays_;
    const bool localOnly_;
    const Platform::UserDefaults& defaults_;

    // Guards the two fields below; never held across a suspension or a transport call.
    mutable std::mutex mutex_;
    EndpointHandle endpoint_;
    std::optional<P2P::Connection> connection_;
};

} // namespace RelayCore
