/*
 * Checks how the proxy treats hop-by-hop fields on both sides: a refused request waiting on
 * Expect: 100-continue, HTTP/1.0 clients that cannot take chunked framing, Connection and
 * Keep-Alive lines, the fields a Connection line names, and the standard hop-by-hop fields. Each
 * test sends through the fixture's proxy. It then inspects either the client's answer or the
 * request the fake model server recorded, found by its index in server_.requests().
 */
#include "ProxyTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace MacHostCore {
namespace {

using Fixtures::FakeReply;
using Fixtures::HttpResponse;

TEST_F(ProxyTest, RefusedRequestAwaitingGoAheadIsAnsweredAtOnceAndClosed) {
    // /api/chat without a key earns 401; /api/pull with the API key earns the dangerous-path 403.
    const std::pair<std::string_view, int> cases[] = {{"/api/chat", 401}, {"/api/pull", 403}};
    for (const auto& [path, status] : cases) {
        auto client = connect();
        const std::optional<std::string_view> key =
            status == 401 ? std::nullopt : std::optional(apiKey);
        std::string request =
            requestWithKey("POST", path, key, std::string(1000, 'x'), {{"Expect", "100-continue"}});
        request.resize(request.find("\r\n\r\n") + 4); // the head alone: the body waits
        client.send(request);
        const HttpResponse response = client.readResponse();
        EXPECT_EQ(response.status, status) << path;
        EXPECT_EQ(response.header("Connection"), "close") << path;
        // The refusal comes without the proxy waiting for the withheld body, and it ends the
        // connection.
        EXPECT_TRUE(client.waitForClose()) << path;
    }
    // Neither refusal produced an upstream request.
    EXPECT_TRUE(server_.requests().empty());
}

// One HTTP/1.0 request and what its answer must look like. A null framingHeader means the answer
// carries no length field and ends by closing.
struct LegacyCase {
    const char* name;
    std::string path;
    Headers extraHeaders;
    std::optional<std::string> framingHeader; // on the answer
    std::string body;                         // empty: not checked
    bool staysOpen;
};

TEST_F(ProxyTest, Http10ClientsGetAnswersTheyCanRead) {
    // /api/generate answers with neither a length nor chunking and ends by closing; /api/chat
    // answers chunked.
    auto untilClose = FakeReply::ndjson({"{\"a\":1}", "{\"b\":2}"});
    untilClose.framing = FakeReply::Framing::untilClose;
    server_.setReply("/api/generate", untilClose);
    const std::string streamed =
        Fixtures::chatLine("Hello, world.") + "\n" + Fixtures::chatDoneLine() + "\n";
    server_.setReply("/api/chat", FakeReply::ndjson({Fixtures::chatLine("Hello, world."),
                                                     Fixtures::chatDoneLine()}));
    // An HTTP/1.0 client cannot read chunked framing, so both unsized answers must reach it
    // unchunked and end by closing, even when keep-alive is asked. Only a sized answer to a
    // request asking keep-alive keeps the connection open.
    const LegacyCase cases[] = {
        {"chunked answer", "/api/chat", {}, std::nullopt, streamed, false},
        {"chunked answer, keep-alive asked",
         "/api/chat",
         {{"Connection", "keep-alive"}},
         std::nullopt,
         streamed,
         false},
        {"answer ended by closing",
         "/api/generate",
         {},
         std::nullopt,
         "{\"a\":1}\n{\"b\":2}\n",
         false},
        {"sized answer", "/api/tags", {}, "Content-Length", "", false},
        {"sized answer, keep-alive asked",
         "/api/tags",
         {{"Connection", "keep-alive"}},
         "Content-Length",
         "",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = connect();
        std::string request = requestWithKey("POST", c.path, apiKey, "{}", c.extraHeaders);
        // Only the request line's version changes, since that is the first "HTTP/1.1" in what
        // requestWithKey builds.
        request.replace(request.find("HTTP/1.1"), 8, "HTTP/1.0");
        client.send(request);
        const HttpResponse response = client.readResponse();
        EXPECT_EQ(response.status, 200);
        if (!c.body.empty()) {
            EXPECT_EQ(response.body, c.body);
        }
        EXPECT_EQ(response.headerCount("Transfer-Encoding"), 0u);
        if (c.framingHeader) {
            EXPECT_TRUE(response.header(*c.framingHeader));
        }
        // Every answer states its connection's fate, because HTTP/1.0 closes by default.
        EXPECT_EQ(response.header("Connection"), c.staysOpen ? "keep-alive" : "close");
        if (c.staysOpen) {
            client.send(request);
            EXPECT_EQ(client.readResponse().status, 200);
        } else if (c.framingHeader) {
            EXPECT_TRUE(client.waitForClose());
        } // else the close is what ended the answer
    }
}

TEST_F(ProxyTest, ConnectionLinesConcernOneHopOnly) {
    // The model server asks to close and the client asks to stay open; neither wish may cross the
    // proxy.
    auto closing = FakeReply::json(R"({"models":[]})");
    closing.headers.push_back({"Connection", "close"});
    closing.headers.push_back({"Keep-Alive", "timeout=5"});
    server_.setReply("/api/tags", closing);

    auto client = connect();
    client.send(requestWithKey("GET", "/api/tags", apiKey, {},
                               {{"Connection", "keep-alive"}, {"Keep-Alive", "timeout=60"}}));
    const HttpResponse first = client.readResponse();
    EXPECT_EQ(first.status, 200);
    // HTTP/1.1 keeps a connection open by default, so the client's connection persists with no
    // Connection line at all.
    EXPECT_EQ(first.headerCount("Connection"), 0u);
    EXPECT_EQ(first.headerCount("Keep-Alive"), 0u);

    // The model server closed its connection; the client's stays open.
    client.send(requestWithKey("GET", "/api/tags", apiKey));
    EXPECT_EQ(client.readResponse().status, 200);

    // Upstream, the proxy sends its own single Connection: close and drops the client's
    // Keep-Alive.
    const auto seen = server_.waitForRequest(0);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->headerCount("Connection"), 1u);
    EXPECT_EQ(seen->header("Connection"), "close");
    EXPECT_EQ(seen->headerCount("Keep-Alive"), 0u);
    EXPECT_TRUE(server_.waitForClosedConnections(2)) << "one model-server connection each";
}

// One request's header lines, and how the model server must see them split.
struct HopCase {
    const char* name;
    Headers sent;
    std::vector<std::string> removed; // field names the model server must not see
    Headers kept;                     // fields it must see as sent
};

TEST_F(ProxyTest, FieldsNamedInConnectionStayOnTheClientsHop) {
    // The second case spreads the list over two Connection lines in mixed case, with tabs and
    // empty elements: every named field goes and X-Hop-D stays. The third shows Upgrade, TE,
    // Keep-Alive and Proxy-Connection removed, even though only Upgrade is named.
    const HopCase cases[] = {
        {"a field named in the list",
         {{"Connection", "keep-alive, X-Hop"}, {"X-Hop", "1"}, {"X-End", "2"}},
         {"X-Hop"},
         {{"X-End", "2"}}},
        {"several lines, any case, spaces, tabs and empty elements",
         {{"Connection", "x-hop-a ,\tX-HOP-B"},
          {"connection", ", ,X-Hop-C,,"},
          {"X-Hop-A", "1"},
          {"x-hop-b", "2"},
          {"X-HOP-C", "3"},
          {"X-Hop-D", "4"}},
         {"X-Hop-A", "X-Hop-B", "X-Hop-C"},
         {{"X-Hop-D", "4"}}},
        {"the standard hop-by-hop fields",
         {{"Connection", "Upgrade"},
          {"Upgrade", "websocket"},
          {"TE", "trailers"},
          {"Keep-Alive", "timeout=60"},
          {"Proxy-Connection", "keep-alive"}},
         {"Upgrade", "TE", "Keep-Alive", "Proxy-Connection"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The number of requests recorded so far, so this case's request is the one at that index.
        const std::size_t index = server_.requests().size();
        auto client = connect();
        client.send(requestWithKey("GET", "/api/tags", apiKey, {}, c.sent));
        EXPECT_EQ(client.readResponse().status, 200);
        const auto seen = server_.waitForRequest(index);
        ASSERT_TRUE(seen);
        for (const auto& name : c.removed) {
            EXPECT_EQ(seen->headerCount(name), 0u) << name;
        }
        for (const auto& [name, value] : c.kept) {
            EXPECT_EQ(seen->header(name), value) << name;
        }
        // Whatever the client sent, exactly one Connection: close reaches the model server.
        EXPECT_EQ(seen->headerCount("Connection"), 1u);
        EXPECT_EQ(seen->header("Connection"), "close");
    }
}

// Naming Content-Length, Host or Transfer-Encoding in Connection must not strip them. The body is
// still framed by them, and Host is rewritten to the model server's address rather than dropped.
TEST_F(ProxyTest, FramingFieldsNamedInConnectionStillFrameTheBody) {
    const std::string body = R"({"model":"llama3.2:latest"})";
    auto client = connect();
    client.send(requestWithKey("POST", "/api/show", apiKey, body,
                               {{"Connection", "Content-Length, Host, Transfer-Encoding"}}));
    EXPECT_EQ(client.readResponse().status, 200);
    // Chunk size 3 covers "{}\n", and the 0 chunk ends the body.
    client.send("POST /api/chat HTTP/1.1\r\nHost: x\r\nAuthorization: " + bearer(apiKey) +
                "\r\nConnection: transfer-encoding\r\nTransfer-Encoding: chunked\r\n\r\n"
                "3\r\n{}\n\r\n0\r\n\r\n");
    EXPECT_EQ(client.readResponse().status, 200);

    const auto sized = server_.waitForRequest(0);
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->header("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(sized->header("Host"), "127.0.0.1:" + std::to_string(server_.port()));
    EXPECT_EQ(sized->body, body);
    const auto chunked = server_.waitForRequest(1);
    ASSERT_TRUE(chunked);
    EXPECT_EQ(chunked->header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(chunked->body, "{}\n");
}

// The reverse direction: X-Upstream-Hop, named in the model server's Connection line, is dropped
// while X-Upstream-End passes, and the Connection line itself never reaches the client.
TEST_F(ProxyTest, FieldsTheModelServerNamesInConnectionStayOnItsHop) {
    auto reply = FakeReply::json(R"({"models":[]})");
    reply.headers.push_back({"Connection", "X-Upstream-Hop, close"});
    reply.headers.push_back({"X-Upstream-Hop", "1"});
    reply.headers.push_back({"X-Upstream-End", "2"});
    server_.setReply("/api/tags", reply);

    auto client = connect();
    client.send(requestWithKey("GET", "/api/tags", apiKey));
    const HttpResponse response = client.readResponse();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.headerCount("X-Upstream-Hop"), 0u);
    EXPECT_EQ(response.header("X-Upstream-End"), "2");
    EXPECT_EQ(response.headerCount("Connection"), 0u);
}

} // namespace
} // namespace MacHostCore
