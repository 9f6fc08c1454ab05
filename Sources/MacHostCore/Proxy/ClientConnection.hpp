#pragma once

#include "MacHostCore/Proxy/HttpHead.hpp"
#include "MacHostCore/Proxy/HttpParser.hpp"
#include "MacHostCore/Proxy/OutputQueue.hpp"

#include <asio.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace MacHostCore {

// One client connection of the proxy with its HTTP/1.1 server side: parses requests and hands
// their parts to a handler, frames the answers the handler writes, holds a following (pipelined)
// request back until the current answer's end is written, and answers a request it cannot parse
// with 400 before closing. Lives on one event loop; everything is called there.
class ClientConnection : public std::enable_shared_from_this<ClientConnection>,
                         private HttpParser::Listener {
public:
    class Handler {
    public:
        virtual void handleHead(ClientConnection& connection, HttpRequestHead&& head) = 0;
        virtual void handleBody(ClientConnection& connection, std::string_view bytes) = 0;
        virtual void handleEnd(ClientConnection& connection) = 0;
        virtual void handleError(ClientConnection& connection) = 0;

        virtual ~Handler() = default;
    };

    // Starts reading on the socket's event loop.
    static void start(asio::ip::tcp::socket socket, std::shared_ptr<Handler> handler);

    ClientConnection(asio::ip::tcp::socket socket, std::shared_ptr<Handler> handler);
    ~ClientConnection();

    // Answer parts, framed by the answer's own header lines. Written parts go out on flush().
    void writeHead(HttpResponseHead head);
    void writeBody(std::string_view bytes);
    void writeEnd(const HttpHeaders& trailers = {});
    void flush() { output_.flush(); }
    // Suspends while much written output still waits for the client.
    asio::awaitable<void> waitUntilWritable();

    // Stops reading and closes the connection once what was written has gone out.
    void close();

    asio::any_io_executor executor() { return socket_.get_executor(); }

private:
    // Runs until the connection closes; the argument keeps the connection alive meanwhile.
    asio::awaitable<void> readLoop(std::shared_ptr<ClientConnection> self);
    // Parses `bytes`; what a pause leaves unparsed is kept for later.
    bool parse(std::string_view bytes);
    void failParse();
    void closeNow();

    void onRequestHead(HttpRequestHead&& head) override;
    void onResponseHead(HttpResponseHead&& head) override;
    void onBody(std::string_view bytes) override;
    bool onEnd(HttpHeaders&& trailers) override;

    asio::ip::tcp::socket socket_;
    std::shared_ptr<Handler> handler_;
    HttpParser parser_;
    OutputQueue output_;
    asio::steady_timer resumed_;
    std::string held_; // input after a request whose answer is not written yet
    bool paused_ = false;
    bool awaitingAnswer_ = false;  // a request arrived whose answer's end is not written yet
    bool answerStarted_ = false;   // its head is written
    bool requestKeepAlive_ = true; // the current request lets the connection stay open
    bool requestIsHead_ = false;
    BodyFraming answerFraming_ = BodyFraming::none;
    bool closing_ = false;
    bool closed_ = false;
};

} // namespace MacHostCore
