#pragma once

#include "MacHostCore/Proxy/ClientConnection.hpp"
#include "MacHostCore/Proxy/HttpParser.hpp"

#include <functional>
#include <memory>

namespace MacHostCore {

// Streams the model server's answer to the client part by part as it arrives; the relay flushes
// what one read from the model server brought right after handing it over. Writes to a client
// that has gone are dropped. How the connection to the model server is managed concerns that hop
// alone: its hop-by-hop fields, and those its "Connection" lines name, stay behind.
class UpstreamResponseHandler : public HttpParser::Listener {
public:
    // `onComplete` outlives the handler.
    UpstreamResponseHandler(std::weak_ptr<ClientConnection> client,
                            const std::function<void()>& onComplete);

    // The answer's end has arrived (and was handed to the client).
    bool responseComplete() const { return responseComplete_; }
    // The final (not interim) head has arrived and was handed to the client.
    bool answerStarted() const { return answerStarted_; }

    void onRequestHead(HttpRequestHead&& head) override;
    void onResponseHead(HttpResponseHead&& head) override;
    void onBody(std::string_view bytes) override;
    bool onEnd(HeaderFields&& trailers) override;

private:
    std::weak_ptr<ClientConnection> client_;
    const std::function<void()>& onComplete_;
    ConnectionOptions connectionOptions_; // of the final head, for the trailers
    bool responseComplete_ = false;
    bool answerStarted_ = false;
};

} // namespace MacHostCore
