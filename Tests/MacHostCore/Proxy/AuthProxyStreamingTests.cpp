/*
 * Checks that answers pass through the proxy as they arrive and keep their shape.
 * Newline-delimited lines and server-sent events are forwarded without waiting for the rest;
 * status, reason and framing are kept; HEAD and interim 1xx answers carry no body. It also covers
 * a model server that dies mid-answer or streams without end. Each test sets a FakeReply per path
 * and reads with the test client, often using readUntil to inspect a partial answer.
 */
#include "ProxyTestSupport.hpp"

#include <gtest/gtest.h>

namespace MacHostCore {
namespace {

using Fixtures::FakeReply;
using Fixtures::HttpResponse;

const std::string chatRequest = requestWithKey("POST", "/api/chat", firstPartyKey,
                                               R"({"model":"llama3.2:latest","stream":true})");

TEST_F(ProxyTest, StreamedLinesReachTheClientBeforeTheModelServerSendsTheNext) {
    const std::vector<std::string> lines{Fixtures::chatLine("", "Thinking."),
                                         Fixtures::chatLine("Hello"), Fixtures::chatDoneLine()};
    auto reply = FakeReply::ndjson(lines);
    reply.pauseBeforePart = 1;
    server_.setReply("/api/chat", reply);
    auto client = connect();
    client.send(chatRequest);

    const HttpResponse first =
        client.readUntil([](const HttpResponse& r) { return !r.body.empty(); });
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(first.header("Content-Type"), "application/x-ndjson");
    EXPECT_EQ(first.body, lines[0] + "\n");
    // The answer is still open: its final chunk has not come yet.
    EXPECT_FALSE(first.complete);

    server_.resume();
    const HttpResponse whole = client.readResponse();
    EXPECT_EQ(whole.body, lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n");
    EXPECT_TRUE(server_.waitForClosedConnections(1)) << "upstream closed after the answer";

    client.send(requestWithKey("GET", "/api/tags", apiKey));
    EXPECT_EQ(client.readResponse().status, 200) << "the client connection stays open";
}

TEST_F(ProxyTest, ServerSentEventsPassThrough) {
    auto client = connect();
    client.send(requestWithKey("POST", "/v1/chat/completions", apiKey, R"({"stream":true})"));
    const HttpResponse response = client.readResponse();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("Content-Type"), "text/event-stream");
    // Each event is a "data:" line followed by a blank line, and the stream ends with "data:
    // [DONE]".
    EXPECT_EQ(response.body, "data: " + Fixtures::completionChunk("Hello") +
                                 "\n\ndata: " + Fixtures::completionChunk(", world.", true) +
                                 "\n\ndata: [DONE]\n\n");
}

TEST_F(ProxyTest, AnswersKeepTheirFramingAndStatus) {
    server_.setReply("/api/show", FakeReply::text("model 'x' not found", 404));
    auto untilClose = FakeReply::ndjson({"{\"a\":1}", "{\"b\":2}"});
    untilClose.framing = FakeReply::Framing::untilClose;
    server_.setReply("/api/generate", untilClose);

    auto client = connect();
    client.send(requestWithKey("GET", "/api/tags", apiKey));
    const HttpResponse sized = client.readResponse();
    // The Content-Length passes through and matches the body actually sent.
    EXPECT_EQ(sized.header("Content-Length"), std::to_string(sized.body.size()));
    EXPECT_EQ(sized.headerCount("Transfer-Encoding"), 0u);

    client.send(requestWithKey("POST", "/api/show", apiKey, R"({"model":"x"})"));
    const HttpResponse missing = client.readResponse();
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.reason, "Not Found");
    EXPECT_EQ(missing.body, "model 'x' not found");

    // An answer that ends by closing the model server's connection reaches the client chunked,
    // and the client's connection goes on.
    client.send(requestWithKey("POST", "/api/generate", apiKey, "{}"));
    const HttpResponse closing = client.readResponse();
    // An answer that upstream ended by closing is rechunked for the client, so its end can be
    // marked without closing the client's connection.
    EXPECT_EQ(closing.header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(closing.headerCount("Connection"), 0u);
    EXPECT_EQ(closing.body, "{\"a\":1}\n{\"b\":2}\n");
    client.send(requestWithKey("GET", "/api/tags", apiKey));
    EXPECT_EQ(client.readResponse().status, 200);
}

TEST_F(ProxyTest, HeadAnswerCarriesItsHeadOnlyAndTheConnectionGoesOn) {
    struct Case {
        const char* path;
        const char* framingHeader;
    };
    // One sized and one chunked answer; the HEAD answer must keep whichever framing field its GET
    // carries.
    const Case cases[] = {{"/api/tags", "Content-Length"}, {"/api/chat", "Transfer-Encoding"}};
    for (const auto& [path, framingHeader] : cases) {
        SCOPED_TRACE(path);
        auto client = connect();
        client.send(requestWithKey("GET", path, apiKey));
        // The GET answer's headers are the reference the HEAD answer must match.
        const HttpResponse full = client.readResponse();

        // Set before sending HEAD, because that answer carries a framing header but no body
        // follows it.
        client.expectHeadResponse();
        client.send(requestWithKey("HEAD", path, apiKey));
        const HttpResponse head = client.readResponse();
        EXPECT_EQ(head.status, 200);
        EXPECT_EQ(head.headers, full.headers);
        EXPECT_TRUE(head.header(framingHeader));
        EXPECT_EQ(head.body, "");

        // Nothing of a body follows the head: the next answer on the connection is whole.
        client.send(requestWithKey("GET", path, apiKey));
        const HttpResponse next = client.readResponse();
        EXPECT_EQ(next.status, 200);
        EXPECT_EQ(next.body, full.body);
    }
    // Three requests per case make six in all; the one at index 1 is the first HEAD, forwarded as
    // HEAD.
    ASSERT_TRUE(server_.waitForRequest(4));
    EXPECT_EQ(server_.requests()[1].method, "HEAD");

    // A refusal of a HEAD request is its head alone too.
    auto client = connect();
    client.expectHeadResponse();
    client.send(requestWithKey("HEAD", "/api/tags", "wrong"));
    const HttpResponse refused = client.readResponse();
    EXPECT_EQ(refused.status, 401);
    // 38 is the length of the unauthorized JSON body that a GET would get.
    EXPECT_EQ(refused.header("Content-Length"), "38");
    EXPECT_EQ(refused.body, "");
    client.send(requestWithKey("GET", "/api/tags", apiKey));
    EXPECT_EQ(client.readResponse().status, 200);
}

TEST_F(ProxyTest, InterimAnswersReachTheClientBeforeTheFinalOne) {
    auto reply = FakeReply::show({"completion"});
    reply.interim = {{103, {{"Link", "</model.css>; rel=preload"}}}};
    server_.setReply("/api/show", reply);
    auto client = connect();
    const std::string body = R"({"model":"llama3.2:latest"})";
    // The body is withheld behind Expect: 100-continue until the 100 arrives.
    client.send("POST /api/show HTTP/1.1\r\nHost: x\r\nAuthorization: " + bearer(apiKey) +
                "\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n\r\n");

    // The model server's "100 Continue" comes through while the body is still held back.
    const HttpResponse goOn = client.readResponse();
    EXPECT_EQ(goOn.status, 100);
    EXPECT_EQ(goOn.reason, "Continue");
    client.send(body);
    const HttpResponse early = client.readResponse();
    EXPECT_EQ(early.status, 103);
    EXPECT_EQ(early.header("Link"), "</model.css>; rel=preload");
    // After the body, the 103 comes first with its Link field, and then the final 200.
    const HttpResponse final = client.readResponse();
    EXPECT_EQ(final.status, 200);
    EXPECT_NE(final.body.find("capabilities"), std::string::npos);
    // The body sent after the 100 reaches the model server whole.
    EXPECT_EQ(server_.waitForRequest(0)->body, body);

    client.send(requestWithKey("GET", "/api/tags", apiKey));
    EXPECT_EQ(client.readResponse().status, 200);
}

TEST_F(ProxyTest, ModelServerDyingMidAnswerClosesTheClientConnection) {
    auto reply = FakeReply::ndjson({Fixtures::chatLine("Hel"), Fixtures::chatLine("lo")});
    reply.fault = FakeReply::Fault::dieAfterParts;
    reply.faultAfterParts = 1;
    server_.setReply("/api/chat", reply);
    auto client = connect();
    client.send(chatRequest);
    const HttpResponse partial =
        client.readUntil([](const HttpResponse& r) { return !r.body.empty(); });
    EXPECT_EQ(partial.body, Fixtures::chatLine("Hel") + "\n");
    // Chunked framing can only show an answer was cut short by ending the connection, so the
    // client sees one line and then a close.
    EXPECT_TRUE(client.waitForClose());
}

// A 500 answer repeated without end must keep flowing past 4,000,000 bytes; its first 21 bytes are
// exactly one repeated line.
TEST_F(ProxyTest, LongStreamFromAnEndlessBodyKeepsFlowing) {
    auto reply = FakeReply::text("error: out of memory\n", 500);
    reply.framing = FakeReply::Framing::chunked;
    reply.repeatParts = true;
    server_.setReply("/api/chat", reply);
    auto client = connect();
    client.send(chatRequest);
    const HttpResponse partial =
        client.readUntil([](const HttpResponse& r) { return r.body.size() > 4'000'000; });
    EXPECT_EQ(partial.status, 500);
    EXPECT_EQ(partial.body.substr(0, 21), "error: out of memory\n");
}

} // namespace
} // namespace MacHostCore
