// The sealed tunnel in front of the real model-server client, which talks to a fake model
// server: what a phone would see through the relay.

#include "Fixtures/FakeModelServer.hpp"
#include "Platform/EventLoopGroup.hpp"
#include "Platform/HttpClient.hpp"
#include "RelayCore/TcpRelay/RelayServer.hpp"
#include "RelayCore/Transport/TunnelError.hpp"
#include "RelayCore/SealedTunnel/SecureTunnelClient.hpp"
#include "RelayCore/SealedTunnel/SecureTunnelHost.hpp"
#include "Shared/OllamaChatClient.hpp"
#include "Support/RunAwaitable.hpp"
#include "TestSupport/Collect.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace RelayCoreTests {
namespace {

using PlatformTests::runAwaitable;

using Fixtures::FakeReply;
using RelayCore::TunnelError;
using Shared::ChatDelta;

class SecureTunnelModelServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        runAwaitable(relay_.start());
        backend_ = std::make_shared<Shared::OllamaChatClient>(
            Shared::OllamaEndpoint{modelServer_.baseUrl(), "sk-qz-first-party"},
            std::make_shared<Platform::HttpClient>(), chatLoop_.next().get_executor());
        host_ = std::make_unique<RelayCore::SecureTunnelHost>(
            "127.0.0.1", relay_.port(), token_, hostIdentity_, backend_,
            std::vector<Platform::Bytes>{clientIdentity_.publicKeyRaw()});
        client_ = std::make_unique<RelayCore::SecureTunnelClient>(
            "127.0.0.1", relay_.port(), token_, clientIdentity_, hostIdentity_.publicKeyRaw());
        runAwaitable(host_->start());
        runAwaitable(client_->start());
    }

    void TearDown() override {
        runAwaitable(client_->stop());
        runAwaitable(host_->stop());
        runAwaitable(relay_.stop());
    }

    const std::string token_ = "C0FFEE00-1234-4321-ABCD-00000000BEEF";
    Fixtures::FakeModelServer modelServer_;
    Platform::EventLoopGroup chatLoop_{1};
    RelayCore::RelayServer relay_{"127.0.0.1", 0};
    Shared::CryptoIdentity hostIdentity_;
    Shared::CryptoIdentity clientIdentity_;
    std::shared_ptr<Shared::OllamaChatClient> backend_;
    std::unique_ptr<RelayCore::SecureTunnelHost> host_;
    std::unique_ptr<RelayCore::SecureTunnelClient> client_;
};

TEST_F(SecureTunnelModelServerTest, ListsTheModelServersModels) {
    modelServer_.setReply("/api/tags", FakeReply::tags({"llama3.2:latest", "qwen3:8b"}));

    EXPECT_EQ(runAwaitable(client_->listModels()),
              (std::vector<std::string>{"llama3.2:latest", "qwen3:8b"}));
}

TEST_F(SecureTunnelModelServerTest, StreamsTheModelServersChatAnswer) {
    modelServer_.setReply(
        "/api/chat", FakeReply::ndjson({Fixtures::chatLine("Hel"), Fixtures::chatLine("lo"),
                                        Fixtures::chatDoneLine(12, 240'000'000, 400'000'000)}));
    Shared::ChatMessage question;
    question.content = "Say hello";

    const auto chat = runAwaitable(collect(client_->streamChat("llama3.2:latest", {question})));

    rethrow(chat.error);
    EXPECT_EQ(chat.values, (std::vector<ChatDelta>{ChatDelta::token("Hel"), ChatDelta::token("lo"),
                                                   ChatDelta::done(Shared::GenerationStats{
                                                       12, 240'000'000, 400'000'000})}));
    const auto request = modelServer_.waitForRequest(0);
    ASSERT_TRUE(request);
    EXPECT_NE(request->body.find("Say hello"), std::string::npos);
    EXPECT_EQ(request->header("Authorization"), "Bearer sk-qz-first-party");
}

TEST_F(SecureTunnelModelServerTest, AModelServerErrorReachesTheClientAsARemoteError) {
    modelServer_.setReply("/api/tags", FakeReply::text("overloaded", 503));

    try {
        runAwaitable(client_->listModels());
        ADD_FAILURE() << "listModels should fail";
    } catch (const TunnelError& error) {
        EXPECT_EQ(error.kind(), TunnelError::Kind::remote);
        EXPECT_STRNE(error.what(), "");
    }
}

TEST_F(SecureTunnelModelServerTest, StoppingTheHostEndsAnAnswerInProgress) {
    auto reply = FakeReply::ndjson(
        {Fixtures::chatLine("Once"), Fixtures::chatLine(" upon"), Fixtures::chatDoneLine()});
    reply.pauseBeforePart = 1; // the model server stalls after the first line
    modelServer_.setReply("/api/chat", reply);

    // One loop reads the whole chat: the stream wakes its reader on the reader's loop.
    const auto rest = runAwaitable([&]() -> asio::awaitable<Collected<ChatDelta>> {
        auto chat = client_->streamChat("llama3.2:latest", {});
        EXPECT_EQ(co_await chat.next(), ChatDelta::token("Once"));
        co_await host_->stop();
        co_return co_await collect(std::move(chat));
    }());
    EXPECT_TRUE(rest.values.empty());
    try {
        rethrow(rest.error);
        ADD_FAILURE() << "the chat should end with an error";
    } catch (const TunnelError& error) {
        EXPECT_EQ(error.kind(), TunnelError::Kind::noResponse);
    }
    EXPECT_TRUE(modelServer_.waitForCancelledAnswers(1)); // the host let go of the model server
}

} // namespace
} // namespace RelayCoreTests
