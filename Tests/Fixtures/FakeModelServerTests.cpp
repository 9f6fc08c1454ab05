/*
 * Runs each FakeModelServer feature against a real socket through HttpTestClient. Every test
 * builds a server, sets a reply for a path before the client sends anything, writes a request and
 * reads the answer, then checks what the server recorded or counted. Several tests send more than
 * one request on one connection, and the answers come back in the order of the requests.
 */
#include "Fixtures/FakeModelServer.hpp"
#include "Fixtures/HttpTestClient.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace Fixtures {
namespace {

TEST(FakeModelServer, AnswersTagsAndRecordsTheRequestHead) {
    FakeModelServer server;
    // The names are given out of alphabetical order, so the check on models[0] shows that tags()
    // keeps the order it was given.
    server.setReply("/api/tags", FakeReply::tags({"b:latest", "a:latest"}));
    HttpTestClient client(server.port());
    client.send(httpRequest("GET", "/api/tags?x=1", {{"Host", "here"}, {"X-One", "1"}}));

    auto response = client.readResponse();
    EXPECT_EQ(response.status, 200);
    auto models = nlohmann::json::parse(response.body)["models"];
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0]["name"], "b:latest");

    // The answer has already been read, but the recording is fetched through waitForRequest, which
    // blocks (up to its 10s default) until request 0 has fully arrived.
    auto seen = server.waitForRequest(0);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, "GET");
    EXPECT_EQ(seen->target, "/api/tags?x=1");
    EXPECT_EQ(seen->version, "HTTP/1.1");
    EXPECT_EQ(seen->headers,
              (std::vector<std::pair<std::string, std::string>>{{"Host", "here"}, {"X-One", "1"}}));
}

// Both requests share one connection. The GET is request 0 and the POST is request 1, which is why
// index 1 holds the POST body.
TEST(FakeModelServer, UnknownPathGets404AndConfiguredStatusesPassThrough) {
    FakeModelServer server;
    server.setReply("/api/show", FakeReply::json(R"({"error":"boom"})", 500));
    HttpTestClient client(server.port());
    client.send(httpRequest("GET", "/nowhere", {}));
    EXPECT_EQ(client.readResponse().status, 404);
    client.send(httpRequest("POST", "/api/show", {}, R"({"model":"m"})"));
    auto response = client.readResponse();
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, R"({"error":"boom"})");
    EXPECT_EQ(server.waitForRequest(1)->body, R"({"model":"m"})");
}

TEST(FakeModelServer, PausedStreamShowsTheFirstLineBeforeTheRestIsSent) {
    FakeModelServer server;
    auto reply = FakeReply::ndjson({chatLine("one"), chatLine("two"), chatDoneLine()});
    reply.pauseBeforePart = 1;
    server.setReply("/api/chat", reply);
    HttpTestClient client(server.port());
    client.send(httpRequest("POST", "/api/chat", {}, "{}"));

    // readUntil stops at the first body bytes. complete is false because the chunked body's
    // closing chunk is held back by the pause.
    auto partial = client.readUntil([](const HttpResponse& r) { return !r.body.empty(); });
    EXPECT_EQ(partial.body, chatLine("one") + "\n");
    EXPECT_FALSE(partial.complete);

    server.resume();
    auto whole = client.readResponse();
    EXPECT_EQ(whole.header("Transfer-Encoding"), "chunked");
    // ndjson() appends "\n" to each line, so the whole body is the three lines with a newline
    // after each.
    EXPECT_EQ(whole.body, chatLine("one") + "\n" + chatLine("two") + "\n" + chatDoneLine() + "\n");
}

TEST(FakeModelServer, HeadGetsTheHeadWithItsLengthAndNoBody) {
    FakeModelServer server;
    server.setReply("/api/version", FakeReply::json(R"({"version":"0.9.0"})"));
    HttpTestClient client(server.port());
    client.expectHeadResponse();
    client.send(httpRequest("HEAD", "/api/version", {}));
    auto head = client.readResponse();
    EXPECT_EQ(head.status, 200);
    // 19 is the byte length of the JSON body that a GET receives, stated even though HEAD carries
    // no body.
    EXPECT_EQ(head.header("Content-Length"), "19");
    EXPECT_EQ(head.body, "");

    // Had a body been sent, it would be read as the next answer.
    client.send(httpRequest("GET", "/api/version", {}));
    EXPECT_EQ(client.readResponse().body, R"({"version":"0.9.0"})");
}

// The server answers in three steps: "100 Continue" once the head is in (the body has not been
// sent yet), then the 103 interim answer, then the final 200.
TEST(FakeModelServer, InterimAnswersComeBeforeTheFinalOne) {
    FakeModelServer server;
    auto reply = FakeReply::json("{}");
    reply.interim = {{103, {{"Link", "</style.css>; rel=preload"}}}};
    server.setReply("/api/show", reply);
    HttpTestClient client(server.port());

    // The body is sent only once "100 Continue" has arrived.
    client.send("POST /api/show HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
    // The client reads the 100 as a response of its own before it sends the two body bytes
    // promised by Content-Length.
    EXPECT_EQ(client.readResponse().status, 100);
    client.send("{}");
    auto early = client.readResponse();
    EXPECT_EQ(early.status, 103);
    EXPECT_EQ(early.header("Link"), "</style.css>; rel=preload");
    EXPECT_EQ(client.readResponse().status, 200);
    EXPECT_EQ(server.waitForRequest(0)->body, "{}");
}

// dieAfterParts with faultAfterParts = 1 sends the head and the first chunk, then closes. The
// chunked body never gets its closing chunk, so readResponse throws.
TEST(FakeModelServer, DiesMidAnswer) {
    FakeModelServer server;
    auto reply = FakeReply::ndjson({chatLine("one"), chatLine("two")});
    reply.fault = FakeReply::Fault::dieAfterParts;
    reply.faultAfterParts = 1;
    server.setReply("/api/chat", reply);
    HttpTestClient client(server.port());
    client.send(httpRequest("POST", "/api/chat", {}, "{}"));
    EXPECT_THROW(client.readResponse(), std::runtime_error);
}

TEST(FakeModelServer, ReportsAClientThatLeavesWhileTheAnswerHangs) {
    FakeModelServer server;
    FakeReply reply;
    reply.fault = FakeReply::Fault::hangBeforeHead;
    server.setReply("/api/chat", reply);
    HttpTestClient client(server.port());
    client.send(httpRequest("POST", "/api/chat", {}, "{}"));
    // Waiting for the request first makes sure the hung answer is pending when the client leaves,
    // so the close counts as cancelled.
    ASSERT_TRUE(server.waitForRequest(0));
    client.close();
    EXPECT_TRUE(server.waitForCancelledAnswers(1));
    EXPECT_TRUE(server.waitForClosedConnections(1));
}

// "error error error\n" is 18 bytes. Going past 100000 body bytes therefore needs at least 5556
// copies of the one part, which is only possible if the part keeps repeating.
TEST(FakeModelServer, EndlessBodyKeepsComing) {
    FakeModelServer server;
    auto reply = FakeReply::text("error error error\n", 500);
    reply.framing = FakeReply::Framing::chunked;
    reply.repeatParts = true;
    server.setReply("/api/chat", reply);
    HttpTestClient client(server.port());
    client.send(httpRequest("POST", "/api/chat", {}, "{}"));
    auto partial = client.readUntil([](const HttpResponse& r) { return r.body.size() > 100000; });
    EXPECT_EQ(partial.status, 500);
    // The endless answer is still being written when the client closes, so the close is counted as
    // a cancelled answer.
    client.close();
    EXPECT_TRUE(server.waitForCancelledAnswers(1));
}

} // namespace
} // namespace Fixtures
