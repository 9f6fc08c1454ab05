#include "ProxyTestSupport.hpp"

#include <gtest/gtest.h>

namespace MacHostCore {
namespace {

using Fixtures::FakeReply;
using Fixtures::HttpResponse;

TEST_F(ProxyTest, RefusedRequestAwaitingGoAheadIsAnsweredAtOnceAndClosed) {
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
        EXPECT_TRUE(client.waitForClose()) << path;
    }
    EXPECT_TRUE(server_.requests().empty());
}

struct LegacyCase {
    const char* name;
    std::string path;
    Headers extraHeaders;
    std::optional<std::string> framingHeader; // on the answer
    std::string body;                         // empty: not checked
    bool staysOpen;
};

TEST_F(ProxyTest, Http10ClientsGetAnswersTheyCanRead) {
    auto untilClose = FakeReply::ndjson({"{\"a\":1}", "{\"b\":2}"});
    untilClose.framing = FakeReply::Framing::untilClose;
    server_.setReply("/api/generate", untilClose);
    const std::string streamed =
        Fixtures::chatLine("Hello, world.") + "\n" + Fixtures::chatDoneLine() + "\n";
    server_.setReply("/api/chat", FakeReply::ndjson({Fixtures::chatLine("Hello, world."),
                                                     Fixtures::chatDoneLine()}));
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
    auto closing = FakeReply::json(R"({"models":[]})");
    closing.headers.push_back({"Connection", "close"});
    closing.headers.push_back({"Keep-Alive", "timeout=5"});
    server_.setReply("/api/tags", closing);

    auto client = connect();
    client.send(requestWithKey("GET", "/api/tags", apiKey, {},
                               {{"Connection", "keep-alive"}, {"Keep-Alive", "timeout=60"}}));
    const HttpResponse first = client.readResponse();
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.headerCount("Connection"), 0u);
    EXPECT_EQ(first.headerCount("Keep-Alive"), 0u);

    // The model server closed its connection; the client's stays open.
    client.send(requestWithKey("GET", "/api/tags", apiKey));
    EXPECT_EQ(client.readResponse().status, 200);

    const auto seen = server_.waitForRequest(0);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->headerCount("Connection"), 1u);
    EXPECT_EQ(seen->header("Connection"), "close");
    EXPECT_EQ(seen->headerCount("Keep-Alive"), 0u);
    EXPECT_TRUE(server_.waitForClosedConnections(2)) << "one model-server connection each";
}

} // namespace
} // namespace MacHostCore
