#pragma once

#include "MacHostCore/Proxy/ClientConnection.hpp"
#include "MacHostCore/Proxy/HttpHead.hpp"
#include "MacHostCore/Proxy/HttpParser.hpp"
#include "MacHostCore/Proxy/UpstreamAddress.hpp"
#include "MacHostCore/Proxy/UpstreamResponseHandler.hpp"
#include "Platform/SocketWriteQueue.hpp"

#include <asio.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace MacHostCore {

// Relays one admitted request to the model server on a new connection made on the client
// connection's event loop, and streams the answer back. Answers 502 itself when the model server
// cannot be reached or closes before answering; closes the client connection when the model
// server ends an answer early, and the model server's connection when the client goes away.
class UpstreamRelay : public std::enable_shared_from_this<UpstreamRelay> {
public:
    // `onResponseComplete` runs once the answer is complete, before its last part is written.
    // Reading the client stops while more than `requestBound` request bytes wait for the model
    // server.
    UpstreamRelay(std::weak_ptr<ClientConnection> client, asio::any_io_executor serverLoop,
                  std::function<void()> onResponseComplete, std::size_t requestBound);
    ~UpstreamRelay();
    UpstreamRelay(const UpstreamRelay&) = delete;
    UpstreamRelay& operator=(const UpstreamRelay&) = delete;

    // Queues the request head and starts connecting. Call once, on `serverLoop`. The request goes
    // out on flush().
    void connect(const UpstreamAddress& upstream, HttpRequestHead initialHead);
    // Further request parts; held until the connection is up, dropped once it failed.
    void forwardBody(std::string_view bytes);
    void forwardEnd();
    // Sends the parts handed over so far, in one write, once the connection is up.
    void flush();
    // The client has gone: the model server's connection closes, so it stops working for nobody.
    void abandon();

private:
    // A connect that the kernel may complete at once, as it does to the local model server: no
    // error when the connection is up, asio::error::in_progress while it is being made.
    asio::error_code startConnect(const asio::ip::tcp::endpoint& endpoint);
    // Connects when startConnect() could not, and sends the request once connected.
    asio::awaitable<void> connectLater(std::string host, std::uint16_t port,
                                       std::optional<asio::error_code> started);
    // Finishes a connect under way, or (with nothing `started`) resolves `host` and connects.
    asio::awaitable<asio::error_code> finishConnect(const std::string& host, std::uint16_t port,
                                                    std::optional<asio::error_code> started);
    static asio::awaitable<asio::error_code> waitForConnect(std::shared_ptr<UpstreamRelay> self);
    static asio::awaitable<asio::error_code>
    connectToAny(std::shared_ptr<UpstreamRelay> self,
                 asio::ip::tcp::resolver::results_type endpoints);
    // A connect that takes longer than its limit is closed and ends with asio::error::timed_out.
    asio::awaitable<asio::error_code>
    withinConnectLimit(asio::awaitable<asio::error_code> connecting);
    // Streams the answer to the client, read by read; started by the request's first write.
    void readAnswer();
    void onAnswerRead(const asio::error_code& error, std::size_t count);
    // The answer is complete, or the model server's connection ended or failed.
    void endAnswer();
    void forward(std::string bytes);
    // Holds the client's input while too much of its request waits for the model server.
    void throttleClient();
    // Releases the client once the model server has taken enough.
    void startReleaseWait();
    void releaseClient();
    void closeUpstream();
    // After a complete answer.
    void resetUpstream();
    void respondBadGateway();

    std::weak_ptr<ClientConnection> client_;
    asio::any_io_executor serverLoop_;
    std::function<void()> onResponseComplete_;
    const std::size_t requestBound_;
    UpstreamResponseHandler responder_;
    HttpParser answerParser_;
    std::shared_ptr<ClientConnection::RelayBuffer> answerBuffer_;
    asio::ip::tcp::socket upstream_;
    // Request parts for the model server; before the connection is up they wait here unsent.
    Platform::SocketWriteQueue upstreamOutput_;
    bool connected_ = false;
    bool sentBefore_ = false;
    bool readingAnswer_ = false;
    bool noDelay_ = false;
    bool failed_ = false;
    bool abandoned_ = false;
    bool clientHeld_ = false;
    BodyFraming requestFraming_ = BodyFraming::none;
};

} // namespace MacHostCore
