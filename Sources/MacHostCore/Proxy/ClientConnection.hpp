#pragma once

#include "MacHostCore/Proxy/HttpHead.hpp"
#include "MacHostCore/Proxy/HttpParser.hpp"
#include "MacHostCore/Proxy/ProxyLimits.hpp"
#include "Platform/SocketWriteQueue.hpp"
#include "Platform/Wakeup.hpp"

#include <asio.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace MacHostCore {

class ConnectionRegistry;

// One client connection of the proxy with its HTTP/1.1 server side: parses requests and hands
// their parts to a handler, frames the answers the handler writes, holds a following (pipelined)
// request back until the current answer's end is written, and answers a request it cannot parse
// with 400 before closing. Bounds what the connection costs: it stops reading while its answers
// wait for the client, closes when a head takes too long or it stays idle too long, and tells the
// handler when the client has gone. Lives on one event loop; everything is called there, except
// the registry's idleSince(), evicted() and markEvicted().
class ClientConnection : public std::enable_shared_from_this<ClientConnection>,
                         private HttpParser::Listener {
public:
    class Handler {
    public:
        virtual void handleHead(ClientConnection& connection, HttpRequestHead&& head) = 0;
        virtual void handleBody(ClientConnection& connection, std::string_view bytes) = 0;
        virtual void handleEnd(ClientConnection& connection) = 0;
        // Every part of what the client has sent so far has been handed over: what they carry
        // can go on in one write.
        virtual void handleInputParsed(ClientConnection& connection) = 0;
        virtual void handleError(ClientConnection& connection) = 0;
        // The connection has closed, whoever closed it; called once.
        virtual void handleClose(ClientConnection& connection) = 0;

        virtual ~Handler() = default;
    };

    // What every connection of one proxy run shares.
    struct Shared {
        ProxyLimits limits;
        std::shared_ptr<ConnectionRegistry> registry;
    };

    // Starts reading on the socket's event loop, or closes the socket when the registry has no
    // room for it.
    static void start(asio::ip::tcp::socket socket, std::shared_ptr<Handler> handler,
                      std::shared_ptr<const Shared> shared);

    ClientConnection(asio::ip::tcp::socket socket, std::shared_ptr<Handler> handler,
                     std::shared_ptr<const Shared> shared);
    ~ClientConnection();

    // Answer parts, framed by the answer's own header lines. Written parts go out together, in
    // one write, on flush().
    void writeHead(HttpResponseHead head);
    void writeBody(std::string_view bytes);
    void writeEnd(const HeaderFields& trailers = {});
    void flush();
    // Whether the client takes its answers: little written output waits for it.
    bool writable() const { return output_.pendingBytes() < limits_.clientOutputBound; }
    // Suspends until writable().
    asio::awaitable<void> waitUntilWritable();
    // The answer about to be written ends the connection (and says so).
    void endAfterThisAnswer() { requestKeepAlive_ = false; }

    // Stops reading the client until releaseInput(), while what it sent cannot go on yet.
    void holdInput() { inputHeld_ = true; }
    void releaseInput();

    // Stops reading and closes the connection once what was written has gone out.
    void close();

    asio::any_io_executor executor() { return socket_.get_executor(); }

    // Where the answers to this connection's requests are read from the model server: one
    // request is relayed at a time, and a buffer per request would churn the heap (growing and
    // trimming it, faulting pages in again) at every request.
    using RelayBuffer = std::array<char, 16384>;
    std::shared_ptr<RelayBuffer> relayBuffer();

    // For the registry, from any thread. Steady-clock ticks since the connection last had no
    // request in progress; the largest value while it has one or was evicted.
    using IdleTicks = std::chrono::steady_clock::rep;
    IdleTicks idleSince() const { return idleSince_.load(std::memory_order_relaxed); }
    bool evicted() const { return evicted_.load(); }
    void markEvicted();
    // Closes the connection on its loop, at once when idle, else after the current answer.
    void evictWhenIdle();

private:
    enum class Phase {
        awaitingHead, // between requests, bytes of the next head have come (or it just opened)
        idle,         // between requests, nothing of the next one yet
        busy          // a request head has arrived and its exchange is not over
    };

    // Runs until the connection closes; the argument keeps the connection alive meanwhile.
    asio::awaitable<void> readLoop(std::shared_ptr<ClientConnection> self);
    // Input from the client: parsed now, or kept behind input already held.
    bool accept(std::string_view bytes);
    // Parses `bytes`; what a pause leaves unparsed is held for later.
    bool parse(std::string_view bytes);
    // Parses held input once the request before it is over.
    void parseHeld();
    void failParse();
    void closeNow();
    void wakeReader() { inputChanged_.notify(); }

    void enterPhase(Phase phase);
    void armDeadline(std::chrono::steady_clock::duration after);
    void onDeadline();
    // After the answer's end was written and the request's end read.
    void finishExchange();

    void onRequestHead(HttpRequestHead&& head) override;
    void onResponseHead(HttpResponseHead&& head) override;
    void onBody(std::string_view bytes) override;
    bool onEnd(HeaderFields&& trailers) override;

    asio::ip::tcp::socket socket_;
    std::shared_ptr<Handler> handler_;
    std::shared_ptr<const Shared> shared_;
    const ProxyLimits& limits_;
    HttpParser parser_;
    Platform::SocketWriteQueue output_;
    std::string outgoing_;          // written since the last flush
    Platform::Wakeup inputChanged_; // wakes the read loop
    asio::steady_timer deadlineTimer_;
    std::chrono::steady_clock::time_point deadline_;
    bool deadlineArmed_ = false;
    Phase phase_ = Phase::awaitingHead;
    std::atomic<IdleTicks> idleSince_;
    std::atomic<bool> evicted_ = false;
    std::shared_ptr<RelayBuffer> relayBuffer_;
    std::string held_; // input after a request whose exchange is not over yet
    bool paused_ = false;
    bool inputHeld_ = false;
    bool awaitingAnswer_ = false;  // a request arrived whose answer's end is not written yet
    bool requestComplete_ = false; // the current request's end has been read
    bool answerStarted_ = false;   // its head is written
    bool requestKeepAlive_ = true; // the current request lets the connection stay open
    bool requestIsHead_ = false;
    bool legacyClient_ = false; // the current request is HTTP/1.0: no chunks, no interim answers
    BodyFraming answerFraming_ = BodyFraming::none;
    bool closing_ = false;
    bool closed_ = false;
};

} // namespace MacHostCore
