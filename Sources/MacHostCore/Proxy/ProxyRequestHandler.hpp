#pragma once

#include "MacHostCore/Proxy/BearerAuthenticator.hpp"
#include "MacHostCore/Proxy/ClientConnection.hpp"
#include "MacHostCore/Proxy/MonotonicClock.hpp"
#include "MacHostCore/Proxy/PathPolicy.hpp"
#include "MacHostCore/Proxy/ProxyLimits.hpp"
#include "MacHostCore/Proxy/RateLimiter.hpp"
#include "MacHostCore/Proxy/UpstreamAddress.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

namespace MacHostCore {

class UpstreamRelay;

// Decides each request of one client connection: key, then bucket, then path. An admitted
// request is relayed to the model server; a refused one is answered with a JSON error once its
// end has arrived, or at once (closing the connection) when the client waits for a go-ahead
// before sending its body.
class ProxyRequestHandler : public ClientConnection::Handler,
                            public std::enable_shared_from_this<ProxyRequestHandler> {
public:
    // What every connection of one proxy run shares.
    struct Settings {
        BearerAuthenticator thirdPartyAuth;
        std::shared_ptr<RateLimiter> thirdPartyLimiter;
        std::optional<BearerAuthenticator> firstPartyAuth;
        std::shared_ptr<RateLimiter> firstPartyLimiter;
        PathPolicy policy;
        UpstreamAddress upstream;
        std::function<MonotonicClock::time_point()> clock;
        ProxyLimits limits;
    };

    explicit ProxyRequestHandler(std::shared_ptr<const Settings> settings);

    void handleHead(ClientConnection& connection, HttpRequestHead&& head) override;
    void handleBody(ClientConnection& connection, std::string_view bytes) override;
    void handleEnd(ClientConnection& connection) override;
    void handleInputParsed(ClientConnection& connection) override;
    void handleError(ClientConnection& connection) override;
    void handleClose(ClientConnection& connection) override;

private:
    struct Rejecting {
        int status;
        std::string_view message;
    };
    struct Proxying {
        std::shared_ptr<UpstreamRelay> relay;
    };
    struct Idle {};
    using State = std::variant<Rejecting, Proxying, Idle>;

    // The refusal for this head, or none when it may pass.
    std::optional<Rejecting> admit(const HttpRequestHead& head) const;
    HttpRequestHead upstreamHead(HttpRequestHead head) const;
    static void respond(ClientConnection& connection, int status, std::string_view message);
    // Closes the model server's connection of a request the client will not see through.
    void abandonRequest();

    std::shared_ptr<const Settings> settings_;
    State state_ = Idle{};
};

} // namespace MacHostCore
