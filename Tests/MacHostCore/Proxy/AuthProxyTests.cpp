/*
 * Checks the proxy's core admission and forwarding: exact JSON refusals for bad keys and paths,
 * the rewritten request the model server receives, chunked bodies, per-key rate-limit buckets
 * driven by the fixture's clock_, pipelining and discarding refused bodies. It also covers
 * unreachable or silent model servers, client closes, restarts, failed binds and stop. Most tests
 * use ProxyTest's proxy_, server_ and clock_. Tests declared with TEST build their own AuthProxy
 * from applicationConfiguration and start it themselves.
 */
#include "ProxyTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <system_error>

namespace MacHostCore {
namespace {

using Fixtures::FakeReply;
using Fixtures::HttpResponse;

// One request and the exact answer it must get, headers in order.
struct RefusalCase {
    const char* name;
    std::string request;
    int status;
    std::string reason;
    Headers headers;
    std::string body;
};

TEST_F(ProxyTest, RefusalsAreExactJsonAnswers) {
    // 38, 32 and 58 are the byte lengths of the three JSON bodies below.
    const Headers unauthorized{{"Content-Type", "application/json"},
                               {"Content-Length", "38"},
                               {"WWW-Authenticate", "Bearer"}};
    const std::string unauthorizedBody = R"({"error":"missing or invalid api key"})";
    const Headers notAllowed{{"Content-Type", "application/json"}, {"Content-Length", "32"}};
    const std::string notAllowedBody = R"({"error":"endpoint not allowed"})";
    // Only a Bearer key admits: Basic with the right key still gets 401. Dot segments, plain or
    // percent-encoded, are refused as unknown paths ("endpoint not allowed") rather than resolved
    // to /api/pull, even with the first-party key.
    const RefusalCase cases[] = {
        {"no key", requestWithKey("GET", "/api/tags", std::nullopt), 401, "Unauthorized",
         unauthorized, unauthorizedBody},
        {"wrong key", requestWithKey("GET", "/api/tags", "sk-qz-wrong-0123456789"), 401,
         "Unauthorized", unauthorized, unauthorizedBody},
        {"other scheme",
         Fixtures::httpRequest("GET", "/api/tags",
                               {{"Authorization", "Basic " + std::string(apiKey)}}),
         401, "Unauthorized", unauthorized, unauthorizedBody},
        {"dangerous path",
         requestWithKey("POST", "/api/pull", apiKey, R"({"model":"m"})"),
         403,
         "Forbidden",
         {{"Content-Type", "application/json"}, {"Content-Length", "58"}},
         R"({"error":"dangerous endpoint blocked, unlock in settings"})"},
        {"unknown path", requestWithKey("GET", "/api/ps", apiKey), 403, "Forbidden", notAllowed,
         notAllowedBody},
        {"dot segments", requestWithKey("POST", "/v1/../api/pull", apiKey), 403, "Forbidden",
         notAllowed, notAllowedBody},
        {"encoded dot segments", requestWithKey("DELETE", "/v1/%2e%2e/api/delete", firstPartyKey),
         403, "Forbidden", notAllowed, notAllowedBody},
    };
    for (const auto& c : cases) {
        const HttpResponse response = roundTrip(c.request);
        EXPECT_EQ(response.status, c.status) << c.name;
        EXPECT_EQ(response.reason, c.reason) << c.name;
        EXPECT_EQ(response.headers, c.headers) << c.name;
        EXPECT_EQ(response.body, c.body) << c.name;
    }
    EXPECT_TRUE(server_.requests().empty()) << "refusals cost no upstream connection";
}

TEST_F(ProxyTest, AdmittedRequestReachesTheModelServerRewritten) {
    auto client = connect();
    // Both Host lines and both Authorization lines, in either letter case, are stripped. The other
    // fields keep their order, and the query string stays in the target.
    client.send(Fixtures::httpRequest("POST", "/api/show?verbose=1",
                                      {{"Host", "proxy.example"},
                                       {"X-First", "1"},
                                       {"Authorization", bearer(apiKey)},
                                       {"host", "second.example"},
                                       {"Content-Type", "application/json"},
                                       {"authorization", "Bearer other"},
                                       {"X-Last", "a, b"}},
                                      R"({"model":"llama3.2:latest"})"));
    const HttpResponse response = client.readResponse();
    EXPECT_EQ(response.status, 200);
    EXPECT_NE(response.body.find("capabilities"), std::string::npos);

    const auto seen = server_.waitForRequest(0);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, "POST");
    EXPECT_EQ(seen->target, "/api/show?verbose=1");
    EXPECT_EQ(seen->version, "HTTP/1.1");
    // After the kept fields the proxy appends Content-Length (27, the body's length), its own Host
    // naming the model server, and Connection: close.
    const Headers expected{{"X-First", "1"},
                           {"Content-Type", "application/json"},
                           {"X-Last", "a, b"},
                           {"Content-Length", "27"},
                           {"Host", "127.0.0.1:" + std::to_string(server_.port())},
                           {"Connection", "close"}};
    EXPECT_EQ(seen->headers, expected);
    EXPECT_EQ(seen->body, R"({"model":"llama3.2:latest"})");
}

// The head and three chunks arrive in separate sends; the 5-, 3- and 1-byte chunks join into
// {"a":"b"} before they reach the model server.
TEST_F(ProxyTest, ChunkedRequestBodyArrivesWholeAndInOrder) {
    auto client = connect();
    client.send("POST /api/chat HTTP/1.1\r\nHost: x\r\nAuthorization: " + bearer(apiKey) +
                "\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"a\":\r\n");
    client.send("3\r\n\"b\"\r\n");
    client.send("1\r\n}\r\n0\r\n\r\n");
    EXPECT_EQ(client.readResponse().status, 200);
    EXPECT_EQ(server_.waitForRequest(0)->body, R"({"a":"b"})");
}

// clock_ stands still, so all 61 requests fall in one instant and the 61st finds the API key's
// bucket empty. 31 is the length of the JSON body.
TEST_F(ProxyTest, SixtyRequestsPassAndTheSixtyFirstInTheSameInstantIsLimited) {
    auto client = connect();
    for (int i = 0; i < 60; ++i) {
        client.send(requestWithKey("GET", "/api/tags", apiKey));
        ASSERT_EQ(client.readResponse().status, 200) << "request " << i + 1;
    }
    client.send(requestWithKey("GET", "/api/tags", apiKey));
    const HttpResponse limited = client.readResponse();
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.reason, "Too Many Requests");
    EXPECT_EQ(limited.headers,
              (Headers{{"Content-Type", "application/json"}, {"Content-Length", "31"}}));
    EXPECT_EQ(limited.body, R"({"error":"rate limit exceeded"})");

    // The first-party bucket is untouched by API-key traffic.
    client.send(requestWithKey("GET", "/api/tags", firstPartyKey));
    EXPECT_EQ(client.readResponse().status, 200);

    // One second later the bucket has refilled enough for another request.
    clock_.advance(std::chrono::seconds(1));
    client.send(requestWithKey("GET", "/api/tags", apiKey));
    EXPECT_EQ(client.readResponse().status, 200);
}

// Refusals for an unknown path still spend tokens: after 60 of them even an allowed path gets 429.
// The first-party bucket holds 240 and empties the same way.
TEST_F(ProxyTest, RefusedPathsStillSpendTokensAndEachKeyHasItsOwnBucket) {
    auto client = connect();
    for (int i = 0; i < 60; ++i) {
        client.send(requestWithKey("GET", "/api/ps", apiKey));
        ASSERT_EQ(client.readResponse().status, 403);
    }
    client.send(requestWithKey("GET", "/api/tags", apiKey));
    EXPECT_EQ(client.readResponse().status, 429);

    for (int i = 0; i < 240; ++i) {
        client.send(requestWithKey("GET", "/api/ps", firstPartyKey));
        ASSERT_EQ(client.readResponse().status, 403) << "first-party request " << i + 1;
    }
    client.send(requestWithKey("GET", "/api/tags", firstPartyKey));
    EXPECT_EQ(client.readResponse().status, 429);
}

// With false as the second argument, the first-party key is rejected like any unknown key (401),
// while the API key is served.
TEST(AuthProxyKeys, WithoutAFirstPartyKeyOnlyTheApiKeyAdmits) {
    Fixtures::FakeModelServer server;
    AuthProxy proxy(applicationConfiguration(server.port(), false));
    proxy.start();
    Fixtures::HttpTestClient client(proxy.port());
    client.send(requestWithKey("GET", "/api/tags", firstPartyKey));
    EXPECT_EQ(client.readResponse().status, 401);
    client.send(requestWithKey("GET", "/api/tags", apiKey));
    EXPECT_EQ(client.readResponse().status, 200);
}

TEST_F(ProxyTest, PipelinedRequestsAreAnsweredInOrder) {
    auto slow = FakeReply::show({"completion"});
    slow.headDelay = std::chrono::milliseconds(100);
    server_.setReply("/api/show", slow);
    auto client = connect();
    // Four requests in one send: a slow upstream answer, a fast one and two local refusals. The
    // 100 ms head delay on the first gives the later answers time to overtake it, so they must be
    // held back to keep the order.
    client.send(requestWithKey("POST", "/api/show", apiKey, R"({"model":"m"})") +
                requestWithKey("GET", "/api/tags", apiKey) +
                requestWithKey("GET", "/api/ps", apiKey) +
                requestWithKey("GET", "/api/tags", "wrong"));
    const HttpResponse first = client.readResponse();
    EXPECT_EQ(first.status, 200);
    EXPECT_NE(first.body.find("capabilities"), std::string::npos);
    const HttpResponse second = client.readResponse();
    EXPECT_EQ(second.status, 200);
    EXPECT_NE(second.body.find("models"), std::string::npos);
    EXPECT_EQ(client.readResponse().status, 403);
    EXPECT_EQ(client.readResponse().status, 401);
    // Only the two admitted requests reached the model server, each on a connection of its own.
    EXPECT_TRUE(server_.waitForClosedConnections(2)) << "one upstream connection per request";
    EXPECT_EQ(server_.requests().size(), 2u);
}

// A refused request's body, 100,000 bytes over two sends, and a refused chunked body must each be
// read through and dropped, so that the next request is parsed from its own first byte.
TEST_F(ProxyTest, RefusedRequestBodyIsReadAndDiscarded) {
    auto client = connect();
    const std::string body(100'000, 'x');
    const std::string request = requestWithKey("POST", "/api/pull", apiKey, body);
    client.send(std::string_view(request).substr(0, 1000));
    client.send(std::string_view(request).substr(1000));
    EXPECT_EQ(client.readResponse().status, 403);
    // With a bad key the answer is 401 whatever the path.
    client.send("POST /api/delete HTTP/1.1\r\nAuthorization: " + bearer("nope") +
                "\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n");
    EXPECT_EQ(client.readResponse().status, 401);
    client.send(requestWithKey("GET", "/api/tags", apiKey));
    EXPECT_EQ(client.readResponse().status, 200);
    // Only the final GET reached the model server.
    EXPECT_EQ(server_.requests().size(), 1u);
}

TEST(AuthProxyUpstream, UnreachableModelServerGets502AndTheConnectionStaysUsable) {
    // Starting and then stopping a fake server leaves a known port with nothing listening on it.
    auto server = std::make_unique<Fixtures::FakeModelServer>();
    const std::uint16_t upstreamPort = server->port();
    server->stop();
    AuthProxy proxy(applicationConfiguration(upstreamPort));
    proxy.start();

    Fixtures::HttpTestClient client(proxy.port());
    client.send(requestWithKey("POST", "/api/chat", apiKey, R"({"model":"m"})"));
    const HttpResponse response = client.readResponse();
    EXPECT_EQ(response.status, 502);
    EXPECT_EQ(response.reason, "Bad Gateway");
    EXPECT_EQ(response.headers,
              (Headers{{"Content-Type", "application/json"}, {"Content-Length", "39"}}));
    EXPECT_EQ(response.body, R"({"error":"ollama upstream unreachable"})");

    // The model server comes back on the same port; the same client connection gets through.
    Fixtures::FakeModelServer revived(upstreamPort);
    client.send(requestWithKey("GET", "/api/tags", apiKey));
    EXPECT_EQ(client.readResponse().status, 200);
}

TEST(AuthProxyUpstream, ModelServerThatNeverTakesTheConnectionGets502OnceTheConnectLimitPasses) {
    // A listener that accepts nothing with a backlog of none: once one connection waits in it,
    // the kernel leaves the next connect unanswered.
    asio::io_context context;
    asio::ip::tcp::acceptor silent(context);
    const asio::ip::tcp::endpoint loopback(asio::ip::make_address("127.0.0.1"), 0);
    silent.open(loopback.protocol());
    silent.bind(loopback);
    // The listener's queue is already full with `waiting`, so the proxy's connect gets no answer,
    // and only the proxy's own connect limit can end the attempt.
    silent.listen(0);
    asio::ip::tcp::socket waiting(context);
    waiting.connect(silent.local_endpoint());

    AuthProxy proxy(applicationConfiguration(silent.local_endpoint().port()));
    proxy.start();
    // A 30 s client time-out leaves room for the proxy's connect limit to pass first.
    Fixtures::HttpTestClient client(proxy.port(), std::chrono::seconds(30));
    client.send(requestWithKey("POST", "/api/chat", apiKey, R"({"model":"m"})"));
    const HttpResponse response = client.readResponse();
    EXPECT_EQ(response.status, 502);
    EXPECT_EQ(response.body, R"({"error":"ollama upstream unreachable"})");
}

TEST(AuthProxyUpstream, ModelServerNamedByItsHostNameGetsTheRequestWhole) {
    Fixtures::FakeModelServer server;
    auto configuration = applicationConfiguration(server.port());
    configuration.upstreamHost = "localhost"; // resolved, then connected address by address
    AuthProxy proxy(configuration);
    proxy.start();

    const std::string body = R"({"model":"llama3.2:latest"})";
    Fixtures::HttpTestClient client(proxy.port());
    client.send(requestWithKey("POST", "/api/show", apiKey, body));
    EXPECT_EQ(client.readResponse().status, 200);
    const auto seen = server.waitForRequest(0);
    ASSERT_TRUE(seen);
    // The Host sent upstream carries the configured host name, not the address it resolved to.
    EXPECT_EQ(seen->header("Host"), "localhost:" + std::to_string(server.port()));
    EXPECT_EQ(seen->body, body);
}

TEST_F(ProxyTest, ClientAskingToCloseGetsItsAnswersThenTheClose) {
    const std::pair<const char*, int> cases[] = {{"/api/tags", 200}, {"/api/ps", 403}};
    // Both a served and a refused request honour Connection: close: the answer says close, and
    // then the connection ends.
    for (const auto& [path, status] : cases) {
        auto client = connect();
        client.send(requestWithKey("GET", path, apiKey, {}, {{"Connection", "close"}}));
        const HttpResponse response = client.readResponse();
        EXPECT_EQ(response.status, status) << path;
        EXPECT_EQ(response.header("Connection"), "close") << path;
        EXPECT_TRUE(client.waitForClose()) << path;
    }
}

TEST_F(ProxyTest, MalformedRequestGets400AndTheConnectionCloses) {
    auto client = connect();
    client.send("NOT HTTP AT ALL\r\n\r\n");
    const HttpResponse response = client.readResponse();
    EXPECT_EQ(response.status, 400);
    // Exactly these two fields, and the connection ends after the answer.
    EXPECT_EQ(response.headers, (Headers{{"Connection", "close"}, {"Content-Length", "0"}}));
    EXPECT_TRUE(client.waitForClose());
}

// Sixty refusals empty the API key's bucket; stop and start give a full one while clock_ stays
// still.
TEST_F(ProxyTest, RestartGivesFullBuckets) {
    for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(roundTrip(requestWithKey("GET", "/api/ps", apiKey)).status, 403);
    }
    ASSERT_EQ(roundTrip(requestWithKey("GET", "/api/tags", apiKey)).status, 429);
    proxy_->stop();
    proxy_->start();
    EXPECT_EQ(roundTrip(requestWithKey("GET", "/api/tags", apiKey)).status, 200);
}

// Counts this process's threads as the entries under /proc/self/task, one entry per thread.
std::size_t threadCount() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                      std::filesystem::directory_iterator()));
}

TEST_F(ProxyTest, FailedBindThrowsKeepsThePortAndLeavesNoThreads) {
    auto config = applicationConfiguration(server_.port());
    config.listenPort = proxy_->port(); // taken by the running proxy
    AuthProxy second(config);
    const std::size_t threadsBefore = threadCount();
    // Binding a port already in use throws std::system_error; port() stays 0, and no thread
    // started by start() outlives the failure.
    EXPECT_THROW(second.start(), std::system_error);
    EXPECT_EQ(second.port(), 0);
    EXPECT_EQ(threadCount(), threadsBefore);
    // stop() must still be callable after the failed start.
    second.stop();

    // Binding an address this host does not have fails the same way.
    config.listenHost = "192.0.2.1";
    AuthProxy third(config);
    EXPECT_THROW(third.start(), std::system_error);
    EXPECT_EQ(threadCount(), threadsBefore);
}

// While the model server hangs before answering, stop() must close both the client's connection
// and the upstream one, which the fake server records as a cancelled answer.
TEST_F(ProxyTest, StopEndsClientAndUpstreamConnections) {
    FakeReply hanging;
    hanging.fault = FakeReply::Fault::hangBeforeHead;
    server_.setReply("/api/chat", hanging);
    auto client = connect();
    client.send(requestWithKey("POST", "/api/chat", apiKey, "{}"));
    ASSERT_TRUE(server_.waitForRequest(0));
    proxy_->stop();
    EXPECT_TRUE(client.waitForClose());
    EXPECT_TRUE(server_.waitForCancelledAnswers(1));
}

// The fixture's proxy gets a nonzero port at start. stop() leaves port() at that value, and a
// second stop() is called as well.
TEST_F(ProxyTest, EphemeralPortIsReportedAndStopDoesNotResetIt) {
    const std::uint16_t port = proxy_->port();
    EXPECT_NE(port, 0);
    proxy_->stop();
    EXPECT_EQ(proxy_->port(), port);
    proxy_->stop();
}

} // namespace
} // namespace MacHostCore
