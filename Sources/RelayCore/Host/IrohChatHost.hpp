#pragma once

#include "P2P/Endpoint/Endpoint.hpp"
#include "Platform/Bytes.hpp"
#include "Platform/HeapTrimmer.hpp"
#include "Platform/UserDefaults.hpp"
#include "RelayCore/Host/RequestBudget.hpp"
#include "Shared/Chat/ChatStreaming.hpp"
#include "Shared/Chat/LivePathInfo.hpp"
#include "Shared/RemoteMessages/TunnelRequest.hpp"
#include "Shared/RemoteMessages/TunnelResponseChunk.hpp"

#include <asio.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace RelayCore {

class TaskSet;

// How much of the desktop's memory phones' requests may hold, each counted from its first byte
// until its answer ends. A request is read whole before it is served; chat requests carry their
// photos as base64 text, and every earlier photo of the conversation again: a few full-size
// photos make tens of megabytes. Past a bound a request is refused, with an answer that says so.
struct ChatHostLimits {
    std::size_t requestBytes = 32 << 20;
    // One connection: one request of the largest size, or many small ones.
    std::size_t connectionBytes = 32 << 20;
    // All connections together: a few phones sending photos at once.
    std::size_t hostBytes = 128 << 20;
};

// The desktop's end of the peer-to-peer chat transport: a QUIC endpoint that serves every
// peer reaching it with the chat protocol. Each bi-directional stream carries one request (the
// JSON of a TunnelRequest over the whole inbound side); the answer is a sequence of framed
// TunnelResponseChunk JSON values, then the end of the stream. A request that cannot be served
// as it stands (not a request, or past the limits) is answered with one failure chunk saying
// why. A chat follows its phone: the answer is read from the back end only as fast as the phone
// reads it, and ends as soon as the phone stops reading, resets the stream or goes.
//
// The owner calls start(), stop(), ticket(), endpointId() and homeRelay() one at a time; the
// background tasks (accept loop, one per connection, one per stream) run on the executor that
// start() was awaited on and keep the host alive while they run.
class IrohChatHost : public std::enable_shared_from_this<IrohChatHost> {
public:
    // Receives the number of distinct connected peers after each change, from the task of the
    // connection that changed it. Set before start().
    using ClientCountCallback = std::function<void(std::int64_t)>;

    // The largest request a stream may carry.
    static constexpr std::size_t maxRequestBytes = ChatHostLimits{}.requestBytes;

    // `defaults` (relay override, access token, the library's default relays) must outlive the
    // host.
    static std::shared_ptr<IrohChatHost> create(std::optional<Platform::Bytes> secretKey,
                                                std::shared_ptr<Shared::ChatStreaming> backend,
                                                std::vector<std::string> ownRelays, bool localOnly,
                                                const Platform::UserDefaults& defaults,
                                                ChatHostLimits limits = {});

    IrohChatHost(const IrohChatHost&) = delete;
    IrohChatHost& operator=(const IrohChatHost&) = delete;

    ClientCountCallback onClientCountChanged;

    // Binds the endpoint by the relay selection, prints the start line and starts accepting.
    // Throws the bind's error; nothing is kept then.
    asio::awaitable<void> start();
    // Stops accepting, closes the endpoint with its connections and returns once every task of
    // the host has ended (so that nothing of it resumes on the executor afterwards), or after a
    // few seconds when a stream still waits for a silent back end. Never throws.
    asio::awaitable<void> stop();

    // The endpoint's ticket, without proxy or TUN addresses when others remain, and without
    // loopback addresses when others remain. Throws TunnelError(notStarted) without an
    // endpoint.
    std::string ticket() const;
    // Throws TunnelError(notStarted) without an endpoint.
    std::string endpointId() const;
    std::optional<std::string> homeRelay() const;
    // The path of one live connection.
    std::optional<Shared::LivePathInfo> liveTransport() const;

private:
    using EndpointHandle = std::shared_ptr<P2P::Endpoint>;

    IrohChatHost(std::optional<Platform::Bytes> secretKey,
                 std::shared_ptr<Shared::ChatStreaming> backend, std::vector<std::string> ownRelays,
                 bool localOnly, const Platform::UserDefaults& defaults, ChatHostLimits limits);

    EndpointHandle bind(P2P::RelayMode relayMode) const;
    asio::awaitable<EndpointHandle> bindHostEndpoint() const;
    EndpointHandle currentEndpoint() const;

    static asio::awaitable<void> acceptLoop(std::weak_ptr<IrohChatHost> host,
                                            EndpointHandle endpoint,
                                            std::shared_ptr<std::atomic<bool>> cancelled,
                                            std::shared_ptr<TaskSet> tasks);
    static asio::awaitable<void> handleConnection(std::weak_ptr<IrohChatHost> host,
                                                  P2P::Incoming incoming,
                                                  std::shared_ptr<TaskSet> tasks);
    static asio::awaitable<void> serve(std::weak_ptr<IrohChatHost> host, P2P::BiStream stream,
                                       std::shared_ptr<RequestBudget::Account> account);
    // What a request or a connection held is freed: it goes back to the system soon.
    void returnFreedMemory() const;

    asio::awaitable<void> connectionLifetime(P2P::Incoming incoming, std::shared_ptr<TaskSet> tasks);
    asio::awaitable<void> answer(P2P::BiStream& stream, RequestBudget::Charge& charge);
    // The request's bytes, read to the end of the stream within its limits; throws
    // RequestRefusal past them.
    asio::awaitable<std::vector<std::uint8_t>> readRequest(P2P::RecvStream& recv,
                                                           RequestBudget::Charge& charge) const;
    asio::awaitable<void> respond(Shared::TunnelRequest request, P2P::SendStream& send);
    void adjustClients(const std::string& remoteId, int delta);

    static asio::awaitable<void> write(const Shared::TunnelResponseChunk& chunk,
                                       P2P::SendStream& send);
    // One failure chunk with the error's description, then the end of the stream.
    static asio::awaitable<void> fail(std::exception_ptr error, P2P::SendStream& send);

    const std::shared_ptr<Shared::ChatStreaming> backend_;
    const std::optional<Platform::Bytes> secretKey_;
    const std::vector<std::string> ownRelays_;
    const bool localOnly_;
    const Platform::UserDefaults& defaults_;
    const ChatHostLimits limits_;
    const RequestBudget budget_;

    // Guards everything below; never held across a suspension, a transport call or the
    // callback.
    mutable std::mutex mutex_;
    EndpointHandle endpoint_;
    std::shared_ptr<std::atomic<bool>> acceptCancelled_; // set by stop(): accept no more
    std::shared_ptr<TaskSet> tasks_;                     // the accept loop, connections, streams
    std::shared_ptr<Platform::HeapTrimmer> trimmer_;     // on the tasks' executor
    std::map<std::string, std::int64_t> connsByRemote_;  // live connections per peer id
    std::map<std::string, P2P::Connection> activeConns_; // per peer, its latest connection
};

} // namespace RelayCore
