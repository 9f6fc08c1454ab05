#pragma once

#include "Fixtures/FakeModelServer.hpp"
#include "Fixtures/HttpTestClient.hpp"
#include "MacHostCore/Proxy/AuthProxy.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace MacHostCore {

using Headers = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view apiKey = "sk-qz-user-0123456789";
inline constexpr std::string_view firstPartyKey = "sk-qz-phone-0123456789";

// A clock that stands still until a test moves it.
class ManualClock {
public:
    MonotonicClock::time_point now() const { return now_.load(); }
    void advance(MonotonicClock::duration by) { now_ = now_.load() + by; }

private:
    std::atomic<MonotonicClock::time_point> now_{MonotonicClock::time_point(std::chrono::hours(1))};
};

// The application's proxy settings (60 and 240 per 60 s, dangerous endpoints locked) on an
// ephemeral port, in front of a fake model server.
AuthProxyConfiguration applicationConfiguration(std::uint16_t upstreamPort,
                                                bool withFirstPartyKey = true);

std::string bearer(std::string_view key);
// A request carrying `key` (none: no "Authorization" line).
std::string requestWithKey(std::string_view method, std::string_view target,
                           std::optional<std::string_view> key, std::string_view body = {},
                           const Headers& extraHeaders = {});

// A client connection with small socket buffers, so that what it sends or is sent, unread,
// waits in the proxy rather than in the kernel.
asio::ip::tcp::socket smallBufferedConnection(asio::io_context& context, std::uint16_t port);

// How far a client that sends and never reads gets: on a small-buffered connection it writes
// `prefix`, then `repeated` over and over until the proxy stops taking bytes (nothing more fits
// for a while) or `limit` bytes have gone. Returns the bytes sent.
std::size_t bytesSentUntilStalled(std::uint16_t port, std::string_view prefix,
                                  std::string_view repeated, std::size_t limit);
// The same on a connected socket, from `repeated` on.
std::size_t bytesSentUntilStalled(asio::ip::tcp::socket& socket, std::string_view repeated,
                                  std::size_t limit);

// Sends `request` (as far as the proxy takes it) and reads until the connection ends: the status
// code of the first answer, or 0 when none came before the close.
int statusBeforeClose(std::uint16_t port, std::string_view request);

class ProxyTest : public testing::Test {
protected:
    ProxyTest();
    ~ProxyTest() override;

    // Replaces the proxy with one that has these limits.
    void restartWith(const ProxyLimits& limits);

    Fixtures::HttpTestClient connect() { return Fixtures::HttpTestClient(proxy_->port()); }
    // Sends one request on a new connection and reads its answer.
    Fixtures::HttpResponse roundTrip(const std::string& request);

    Fixtures::FakeModelServer server_;
    ManualClock clock_;
    std::unique_ptr<AuthProxy> proxy_;
};

} // namespace MacHostCore
