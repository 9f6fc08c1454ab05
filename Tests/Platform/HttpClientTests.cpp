#include "Support/EventLoopThread.hpp"
#include "Fixtures/FakeModelServer.hpp"
#include "Platform/HttpClient.hpp"

#include <asio.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Fixtures::FakeModelServer;
using Fixtures::FakeReply;
using Platform::HttpClient;
using Platform::HttpError;
using Platform::HttpRequest;
using Platform::HttpResponse;

HttpError::Kind failureKind(TestSupport::EventLoopThread& loop, asio::awaitable<void> task) {
    try {
        loop.run(std::move(task));
    } catch (const HttpError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no HttpError";
    return HttpError::Kind::transport;
}

asio::awaitable<void> fetchAll(HttpClient& client, HttpRequest request) {
    auto response = co_await client.send(std::move(request));
    co_await response.readAll();
}

class HttpClientTest : public ::testing::Test {
protected:
    FakeModelServer server;
    HttpClient client;
    TestSupport::EventLoopThread loop;

    HttpRequest request(std::string method, std::string path) {
        return HttpRequest{.method = std::move(method), .url = server.baseUrl() + path};
    }
};

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyExactlyAsGiven) {
    server.setReply("/echo", FakeReply::json(R"({"ok":true})", 201));
    auto post = request("POST", "/echo?x=1");
    post.headers = {
        {"Content-Type", "application/json"}, {"Authorization", "Bearer k"}, {"X-Empty", ""}};
    post.body = std::string(5000, 'b'); // long enough for libcurl to want "Expect"
    auto response = loop.run(client.send(post));
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.header("content-type"), "application/json");
    EXPECT_EQ(loop.run(response.readAll()), R"({"ok":true})");

    auto seen = server.waitForRequest(0);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, "POST");
    EXPECT_EQ(seen->target, "/echo?x=1");
    EXPECT_EQ(seen->header("Content-Type"), "application/json");
    EXPECT_EQ(seen->header("Authorization"), "Bearer k");
    EXPECT_EQ(seen->header("X-Empty"), "");
    EXPECT_EQ(seen->headerCount("Expect"), 0U);
    EXPECT_EQ(seen->body, post.body);

    auto get = request("GET", "/echo");
    get.headers = {{"Content-Type", "application/json"}};
    loop.run(fetchAll(client, get));
    seen = server.waitForRequest(1);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, "GET");
    EXPECT_EQ(seen->header("Content-Type"), "application/json");
    EXPECT_TRUE(seen->body.empty());
}

TEST_F(HttpClientTest, DeliversTheBodyPieceByPieceAsItArrives) {
    auto reply = FakeReply::ndjson({"first", "second", "third"});
    reply.pauseBeforePart = 1;
    server.setReply("/stream", reply);
    auto response = loop.run(client.send(request("GET", "/stream")));
    EXPECT_EQ(response.status, 200);
    // The server holds everything after the first line until resumed.
    std::string received;
    while (received.find('\n') == std::string::npos) {
        received += loop.run(response.body.next()).value();
    }
    EXPECT_EQ(received, "first\n");
    server.resume();
    EXPECT_EQ(loop.run(response.readAll()), "second\nthird\n");
}

TEST_F(HttpClientTest, GivesErrorStatusesWithTheirBody) {
    auto response = loop.run(client.send(request("GET", "/missing")));
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(loop.run(response.readAll()), "404 page not found");
}

TEST_F(HttpClientTest, IdleTimeOutEndsASilentExchangeButNotASteadyOne) {
    auto silent = FakeReply::json("{}");
    silent.fault = FakeReply::Fault::hangBeforeHead;
    server.setReply("/silent", silent);
    auto waiting = request("GET", "/silent");
    waiting.idleTimeout = 200ms;
    EXPECT_EQ(failureKind(loop, fetchAll(client, waiting)), HttpError::Kind::timedOut);

    auto stalls = FakeReply::ndjson({"a", "b"});
    stalls.fault = FakeReply::Fault::hangAfterParts;
    stalls.faultAfterParts = 1;
    server.setReply("/stalls", stalls);
    auto stalling = request("GET", "/stalls");
    stalling.idleTimeout = 200ms;
    EXPECT_EQ(failureKind(loop, fetchAll(client, stalling)), HttpError::Kind::timedOut);

    // Twenty pieces 50 ms apart take far longer than the idle limit, which never runs out.
    auto steady = FakeReply::ndjson(std::vector<std::string>(20, "x"));
    steady.partDelay = 50ms;
    server.setReply("/steady", steady);
    auto patient = request("GET", "/steady");
    patient.idleTimeout = 500ms;
    auto response = loop.run(client.send(patient));
    EXPECT_EQ(loop.run(response.readAll()).size(), 40U);
}

TEST_F(HttpClientTest, TotalTimeOutBoundsTheWholeExchange) {
    auto endless = FakeReply::ndjson({"x"});
    endless.repeatParts = true;
    endless.partDelay = 10ms;
    server.setReply("/endless", endless);
    auto bounded = request("GET", "/endless");
    bounded.totalTimeout = 300ms;
    EXPECT_EQ(failureKind(loop, fetchAll(client, bounded)), HttpError::Kind::timedOut);
}

TEST_F(HttpClientTest, DroppingTheBodyClosesTheConnection) {
    auto reply = FakeReply::ndjson({"first", "second"});
    reply.pauseBeforePart = 1;
    server.setReply("/stream", reply);
    {
        auto response = loop.run(client.send(request("GET", "/stream")));
        EXPECT_TRUE(loop.run(response.body.next()).has_value());
    }
    EXPECT_TRUE(server.waitForCancelledAnswers(1));
}

TEST_F(HttpClientTest, CancellingTheWaitForTheHeadClosesTheConnection) {
    auto reply = FakeReply::json("{}");
    reply.fault = FakeReply::Fault::hangBeforeHead;
    server.setReply("/hang", reply);
    asio::cancellation_signal cancel;
    auto sending = asio::co_spawn(loop.executor(), client.send(request("GET", "/hang")),
                                  asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
    ASSERT_TRUE(server.waitForRequest(0));
    asio::post(loop.executor(), [&] { cancel.emit(asio::cancellation_type::all); });
    EXPECT_THROW(sending.get(), std::system_error);
    EXPECT_TRUE(server.waitForCancelledAnswers(1));
}

TEST_F(HttpClientTest, ReportsRefusedConnectionsAndBadRequests) {
    asio::io_context context;
    asio::ip::tcp::acceptor unused(context, {asio::ip::make_address("127.0.0.1"), 0});
    const auto closedPort = unused.local_endpoint().port();
    unused.close();
    HttpRequest refused{.url = "http://127.0.0.1:" + std::to_string(closedPort) + "/"};
    EXPECT_EQ(failureKind(loop, fetchAll(client, refused)), HttpError::Kind::cannotConnect);

    auto injected = request("GET", "/");
    injected.headers = {{"X-Bad", "a\r\nX-Injected: 1"}};
    EXPECT_EQ(failureKind(loop, fetchAll(client, injected)), HttpError::Kind::invalidRequest);
    auto badMethod = request("GE T", "/");
    EXPECT_EQ(failureKind(loop, fetchAll(client, badMethod)), HttpError::Kind::invalidRequest);
}

TEST_F(HttpClientTest, AClientThatGoesAwayCancelsItsTransfers) {
    auto reply = FakeReply::ndjson({"first", "second"});
    reply.pauseBeforePart = 1;
    server.setReply("/stream", reply);
    auto ownClient = std::make_unique<HttpClient>();
    auto response = loop.run(ownClient->send(request("GET", "/stream")));
    EXPECT_TRUE(loop.run(response.body.next()).has_value());
    ownClient.reset();
    EXPECT_EQ(failureKind(loop, [&]() -> asio::awaitable<void> { co_await response.readAll(); }()),
              HttpError::Kind::cancelled);
    EXPECT_TRUE(server.waitForCancelledAnswers(1));
}

} // namespace
