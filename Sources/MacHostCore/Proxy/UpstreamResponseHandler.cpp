#include "MacHostCore/Proxy/UpstreamResponseHandler.hpp"

#include <utility>

namespace MacHostCore {

UpstreamResponseHandler::UpstreamResponseHandler(std::weak_ptr<ClientConnection> client,
                                                 const std::function<void()>& onComplete)
    : client_(std::move(client)), onComplete_(onComplete) {
}

void UpstreamResponseHandler::onRequestHead(HttpRequestHead&&) {
}

void UpstreamResponseHandler::onResponseHead(HttpResponseHead&& head) {
    if (head.status >= 200 || head.status == 101) {
        answerStarted_ = true;
    }
    connectionOptions_ = removeHopByHopFields(head.headers);
    if (auto client = client_.lock()) {
        client->writeHead(std::move(head));
    }
}

void UpstreamResponseHandler::onBody(std::string_view bytes) {
    if (auto client = client_.lock()) {
        client->writeBody(bytes);
    }
}

bool UpstreamResponseHandler::onEnd(HeaderFields&& trailers) {
    responseComplete_ = true;
    // The handler turns idle before the end goes out, so a held-back request starts fresh.
    onComplete_();
    removeFieldsNamed(trailers, connectionOptions_);
    if (auto client = client_.lock()) {
        client->writeEnd(trailers);
    }
    return false; // nothing more is read from this connection
}

} // namespace MacHostCore
