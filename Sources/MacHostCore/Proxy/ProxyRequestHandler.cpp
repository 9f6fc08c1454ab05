/*
 * Handles one client connection's requests as its parser delivers them, tracking a state_ that is
 * Idle, Rejecting or Proxying. handleHead either admits the request and hands it to a new
 * UpstreamRelay, or keeps the refusal until handleEnd. That way the body is read through and
 * dropped, and the connection can carry the next request. While proxying, body parts and the end
 * go to the relay, which is flushed after each parsed input. An error or close abandons the relay,
 * and the relay's completion callback returns the handler to Idle.
 */
#include "MacHostCore/Proxy/ProxyRequestHandler.hpp"

#include "MacHostCore/Proxy/UpstreamRelay.hpp"
#include "Platform/AsciiCase.hpp"
#include "Platform/HttpReasonPhrase.hpp"

#include <utility>

namespace MacHostCore {

namespace {

// The client waits for "100 Continue" before it sends a body.
bool awaitsGoAhead(const HttpRequestHead& head) {
    const auto expect = firstHeaderValue(head.headers, "Expect");
    if (!expect || !Platform::equalsIgnoringCase(*expect, "100-continue")) {
        return false;
    }
    const auto length = firstHeaderValue(head.headers, "Content-Length");
    // Only a request that will send a body counts; with "Content-Length: 0" the refusal waits for
    // the end as usual.
    return requestBodyFraming(head) == BodyFraming::chunked || (length && *length != "0");
}

} // namespace

ProxyRequestHandler::ProxyRequestHandler(std::shared_ptr<const Settings> settings)
    : settings_(std::move(settings)) {
}

void ProxyRequestHandler::handleHead(ClientConnection& connection, HttpRequestHead&& head) {
    if (auto refusal = admit(head)) {
        if (awaitsGoAhead(head)) {
            // Its body is not wanted: refuse now, and close rather than read a body that may
            // still come.
            state_ = Idle{};
            connection.endAfterThisAnswer();
            respond(connection, refusal->status, refusal->message);
            return;
        }
        // No answer yet: handleBody drops the body and handleEnd sends this refusal.
        state_ = *refusal;
        return;
    }
    // The completion callback holds only a weak reference, so it does nothing once the handler is
    // gone.
    std::weak_ptr<ProxyRequestHandler> handler = weak_from_this();
    auto relay = std::make_shared<UpstreamRelay>(
        connection.weak_from_this(), connection.executor(),
        [handler] {
            if (auto self = handler.lock()) {
                self->state_ = Idle{};
            }
        },
        settings_->limits.upstreamOutputBound);
    state_ = Proxying{relay};
    relay->connect(settings_->upstream, upstreamHead(std::move(head)));
}

std::optional<ProxyRequestHandler::Rejecting>
ProxyRequestHandler::admit(const HttpRequestHead& head) const {
    // Checks run in the order key, rate, path: a request without a valid key spends no rate token,
    // while one with a valid key but a blocked path does. The first-party key is tried first when
    // configured and selects its own limiter.
    const auto authorization = firstHeaderValue(head.headers, "Authorization");
    RateLimiter* bucket = nullptr;
    if (settings_->firstPartyAuth && settings_->firstPartyAuth->authorize(authorization)) {
        bucket = settings_->firstPartyLimiter.get();
    } else if (settings_->thirdPartyAuth.authorize(authorization)) {
        bucket = settings_->thirdPartyLimiter.get();
    } else {
        return Rejecting{401, "missing or invalid api key"};
    }
    if (!bucket->allow(settings_->clock())) {
        return Rejecting{429, "rate limit exceeded"};
    }
    switch (settings_->policy.verdict(head.target)) {
    case PathPolicy::Verdict::allowed:
        return std::nullopt;
    case PathPolicy::Verdict::blockedDangerous:
        return Rejecting{403, "dangerous endpoint blocked, unlock in settings"};
    case PathPolicy::Verdict::blockedUnknown:
        return Rejecting{403, "endpoint not allowed"};
    }
    // Reached only for a value outside the three enumerators.
    return Rejecting{403, "endpoint not allowed"};
}

HttpRequestHead ProxyRequestHandler::upstreamHead(HttpRequestHead head) const {
    // Connection management is per hop: the client's wishes are not the model server's business,
    // and the proxy never reuses a model-server connection. The key goes no further, and the
    // "Host" line names the model server.
    removeHopByHopFields(head.headers, {"Host", "Authorization"});
    // Added after the removal pass, so the forwarded head carries exactly one "Host" line.
    head.headers.push_back({"Host", settings_->upstream.hostField});
    head.headers.push_back({"Connection", "close"});
    return head;
}

// Outside Proxying the bytes are dropped, which discards the body of a refused request.
void ProxyRequestHandler::handleBody(ClientConnection&, std::string_view bytes) {
    if (auto* proxying = std::get_if<Proxying>(&state_)) {
        proxying->relay->forwardBody(bytes);
    }
}

void ProxyRequestHandler::handleEnd(ClientConnection& connection) {
    if (auto* rejecting = std::get_if<Rejecting>(&state_)) {
        const Rejecting refusal = *rejecting;
        state_ = Idle{};
        respond(connection, refusal.status, refusal.message);
    } else if (auto* proxying = std::get_if<Proxying>(&state_)) {
        proxying->relay->forwardEnd();
    }
}

void ProxyRequestHandler::handleInputParsed(ClientConnection&) {
    if (auto* proxying = std::get_if<Proxying>(&state_)) {
        proxying->relay->flush();
    }
}

void ProxyRequestHandler::handleError(ClientConnection& connection) {
    abandonRequest(); // its head may have gone upstream already
    connection.close();
}

void ProxyRequestHandler::handleClose(ClientConnection&) {
    abandonRequest();
}

void ProxyRequestHandler::abandonRequest() {
    if (auto* proxying = std::get_if<Proxying>(&state_)) {
        // The relay is moved out and state_ is set first, so the relay stays alive through
        // abandon() whatever happens to state_ meanwhile.
        const auto relay = std::move(proxying->relay);
        state_ = Idle{};
        relay->abandon();
    }
}

void ProxyRequestHandler::respond(ClientConnection& connection, int status,
                                  std::string_view message) {
    // Example: "rate limit exceeded" gives {"error":"rate limit exceeded"}, which is 31 bytes and
    // goes out with "Content-Length: 31".
    std::string body = "{\"error\":\"";
    body.append(message).append("\"}");
    HttpResponseHead head;
    head.status = status;
    head.reason = Platform::reasonPhrase(status);
    head.headers = {{"Content-Type", "application/json"},
                    {"Content-Length", std::to_string(body.size())}};
    if (status == 401) {
        head.headers.push_back({"WWW-Authenticate", "Bearer"});
    }
    connection.writeHead(std::move(head));
    connection.writeBody(body);
    connection.writeEnd();
    connection.flush();
}

} // namespace MacHostCore
