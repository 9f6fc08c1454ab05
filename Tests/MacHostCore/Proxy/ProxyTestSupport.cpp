#include "ProxyTestSupport.hpp"

namespace MacHostCore {

AuthProxyConfiguration applicationConfiguration(std::uint16_t upstreamPort,
                                                bool withFirstPartyKey) {
    return AuthProxyConfiguration(
        "127.0.0.1", 0, "127.0.0.1", upstreamPort, std::string(apiKey), 60,
        withFirstPartyKey ? std::optional(std::string(firstPartyKey)) : std::nullopt, 240,
        std::chrono::seconds(60), false);
}

std::string bearer(std::string_view key) {
    return "Bearer " + std::string(key);
}

std::string requestWithKey(std::string_view method, std::string_view target,
                           std::optional<std::string_view> key, std::string_view body,
                           const Headers& extraHeaders) {
    Headers headers{{"Host", "127.0.0.1"}};
    if (key) {
        headers.emplace_back("Authorization", bearer(*key));
    }
    headers.insert(headers.end(), extraHeaders.begin(), extraHeaders.end());
    return Fixtures::httpRequest(method, target, headers, body);
}

ProxyTest::ProxyTest()
    : proxy_(std::make_unique<AuthProxy>(applicationConfiguration(server_.port()),
                                         [this] { return clock_.now(); })) {
    proxy_->start();
}

ProxyTest::~ProxyTest() {
    proxy_->stop();
}

Fixtures::HttpResponse ProxyTest::roundTrip(const std::string& request) {
    auto client = connect();
    client.send(request);
    return client.readResponse();
}

} // namespace MacHostCore
