#include "Fixtures/FakeModelServer.hpp"
#include "MacHostCore/Proxy/AuthProxy.hpp"
#include "Platform/HttpClient.hpp"
#include "RelayCore/Client/IrohChatClient.hpp"
#include "RelayCore/Host/IrohChatHost.hpp"
#include "RelayCore/Transport/TunnelError.hpp"
#include "Shared/OllamaChatClient.hpp"
#include "Support/EventLoopThread.hpp"

#include <gtest/gtest.h>

using namespace RelayCore;
using Fixtures::FakeReply;
using Shared::ChatDelta;

namespace {

// The whole road of a phone's request: client -> host -> model-server client with the
// first-party key -> authenticating proxy -> (fake) model server.
class ChatEndToEndTests : public ::testing::Test {
protected:
    Fixtures::FakeModelServer server;
    MacHostCore::AuthProxy proxy{MacHostCore::AuthProxyConfiguration(
        "127.0.0.1", 0, "127.0.0.1", server.port(), "user-key", 60, "first-party-key")};
    TestSupport::EventLoopThread loop{TestSupport::LeftoverWork::finish};
    std::shared_ptr<IrohChatHost> host;
    std::shared_ptr<IrohChatClient> client;

    void SetUp() override {
        proxy.start();
        auto backend = std::make_shared<Shared::OllamaChatClient>(
            Shared::OllamaEndpoint{"http://127.0.0.1:" + std::to_string(proxy.port()),
                                   "first-party-key"},
            std::make_shared<Platform::HttpClient>(), loop.executor());
        host = IrohChatHost::create(std::nullopt, backend, {}, true);
        loop.run(host->start());
        client = IrohChatClient::create(loop.executor(), host->ticket(), std::nullopt, {}, true);
        loop.run(client->start());
    }

    void TearDown() override {
        loop.run(client->close());
        loop.run(host->stop());
        proxy.stop();
    }

    Shared::ChatDeltaStream chat() {
        return client->streamChat("llama3.2:latest", {Shared::ChatMessage{.content = "Hi"}});
    }
};

TEST_F(ChatEndToEndTests, ListsModelsAndCapabilitiesWithTheFirstPartyKey) {
    server.setReply("/api/tags", FakeReply::tags({"qwen3:8b", "llama3.2:latest"}));
    server.setReply("/api/show", FakeReply::show({"completion", "vision"}));

    EXPECT_EQ(loop.run(client->listModels()),
              (std::vector<std::string>{"qwen3:8b", "llama3.2:latest"}));
    EXPECT_EQ(loop.run(client->capabilities("llama3.2:latest")),
              (std::set<std::string>{"completion", "vision"}));
    // The proxy let the first-party key through to the model server.
    auto seen = server.waitForRequest(0);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->target, "/api/tags");
}

TEST_F(ChatEndToEndTests, ChatTokensArriveWhileTheModelServerStillSends) {
    auto reply = FakeReply::ndjson(
        {Fixtures::chatLine("Hel"), Fixtures::chatLine("lo"), Fixtures::chatDoneLine()});
    reply.pauseBeforePart = 1;
    server.setReply("/api/chat", reply);

    auto deltas = chat();
    EXPECT_EQ(loop.run(deltas.next()), ChatDelta::token("Hel")); // the server holds the rest
    server.resume();
    EXPECT_EQ(loop.run(deltas.next()), ChatDelta::token("lo"));
    EXPECT_EQ(loop.run(deltas.next()),
              ChatDelta::done(Shared::GenerationStats{12, 240'000'000, 400'000'000}));
    EXPECT_EQ(loop.run(deltas.next()), std::nullopt);
}

TEST_F(ChatEndToEndTests, AModelServerRefusalReachesThePhoneNamedByItsCase) {
    server.setReply("/api/chat", FakeReply::json(R"({"error":"too many requests"})", 429));

    auto deltas = chat();
    try {
        auto more = loop.run(deltas.next());
        ADD_FAILURE() << "the chat went on: " << more.has_value();
    } catch (const TunnelError& error) {
        EXPECT_EQ(error, TunnelError::remote(
                             R"(httpStatus(429, body: "{\"error\":\"too many requests\"}"))"));
    }
}

TEST_F(ChatEndToEndTests, AChatThatBreaksOffEndsWithOneFailureAndNoDone) {
    auto reply = FakeReply::ndjson(
        {Fixtures::chatLine("Hel"), Fixtures::chatLine("lo"), Fixtures::chatDoneLine()});
    reply.fault = FakeReply::Fault::dieAfterParts;
    reply.faultAfterParts = 2;
    server.setReply("/api/chat", reply);

    auto deltas = chat();
    EXPECT_EQ(loop.run(deltas.next()), ChatDelta::token("Hel"));
    EXPECT_EQ(loop.run(deltas.next()), ChatDelta::token("lo"));
    try {
        auto more = loop.run(deltas.next());
        ADD_FAILURE() << "the chat went on: " << more.has_value();
    } catch (const TunnelError& error) {
        EXPECT_EQ(error.kind(), TunnelError::Kind::remote);
        EXPECT_FALSE(error.message().empty());
    }
}

} // namespace
