/*
 * Runs chats through the whole chain in one process. The chain is an authenticating proxy in front
 * of a fake model server, a model-server client that sends the first-party key, a host serving
 * that client, and a client that reaches the host by its ticket. SetUp starts the proxy, host and
 * client in that order on one event-loop thread, and TearDown stops them in reverse. The tests
 * check that tokens stream while the server is still sending, and that errors and broken answers
 * reach the phone as remote failures named by their case. They also check that a phone that stops
 * reading holds the server back, and that leaving cancels the server's answer.
 */
#include "Fixtures/FakeModelServer.hpp"
#include "MacHostCore/Proxy/AuthProxy.hpp"
#include "P2P/Address/EndpointTicket.hpp"
#include "Platform/HttpClient.hpp"
#include "RelayCore/Client/IrohChatClient.hpp"
#include "RelayCore/Host/IrohChatHost.hpp"
#include "RelayCore/Transport/IrohTransport.hpp"
#include "RelayCore/Transport/TunnelError.hpp"
#include "Shared/OllamaChatClient.hpp"
#include "Support/EventLoopThread.hpp"
#include "Support/TemporaryDefaults.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace RelayCore;
using Fixtures::FakeReply;
using Shared::ChatDelta;

namespace {

// The whole road of a phone's request: client -> host -> model-server client with the
// first-party key -> authenticating proxy -> (fake) model server.
class ChatEndToEndTests : public ::testing::Test {
protected:
    // Members are built in declaration order, so the server exists and has its port before the
    // proxy's configuration reads server.port().
    Fixtures::FakeModelServer server;
    MacHostCore::AuthProxy proxy{MacHostCore::AuthProxyConfiguration(
        "127.0.0.1", 0, "127.0.0.1", server.port(), "user-key", 60, "first-party-key")};
    PlatformTests::TemporaryDefaults settings;
    TestSupport::EventLoopThread loop{TestSupport::LeftoverWork::finish};
    std::shared_ptr<IrohChatHost> host;
    std::shared_ptr<IrohChatClient> client;

    void SetUp() override {
        // The proxy starts before the backend is built on its port, so the host's model-server
        // client has something to reach.
        proxy.start();
        auto backend = std::make_shared<Shared::OllamaChatClient>(
            Shared::OllamaEndpoint{"http://127.0.0.1:" + std::to_string(proxy.port()),
                                   "first-party-key"},
            std::make_shared<Platform::HttpClient>(), loop.executor());
        host = IrohChatHost::create(std::nullopt, backend, {}, true, *settings);
        loop.run(host->start());
        // The client is made from host->ticket(), so host->start() must have finished first.
        client = IrohChatClient::create(loop.executor(), host->ticket(), std::nullopt, {}, true,
                                        *settings);
        loop.run(client->start());
    }

    void TearDown() override {
        // Teardown runs in reverse of SetUp: the client closes, then the host stops, then the
        // proxy.
        loop.run(client->close());
        loop.run(host->stop());
        proxy.stop();
    }

    Shared::ChatDeltaStream chat() {
        return client->streamChat("llama3.2:latest", {Shared::ChatMessage{.content = "Hi"}});
    }

    // The first failure of a chat, as the phone sees it.
    std::optional<TunnelError> chatFailure() {
        // Drains deltas until the stream ends. The first TunnelError thrown by next() is returned,
        // and a clean end gives none.
        auto deltas = chat();
        try {
            while (loop.run(deltas.next())) {
            }
        } catch (const TunnelError& error) {
            return error;
        }
        return std::nullopt;
    }
};

// A phone that speaks the chat protocol itself, to read its answer as slowly as it likes.
class RawPhone {
public:
    // Binds its own endpoint with relays disabled and only the tunnel's ALPN, then connects
    // directly to the address parsed from the host's ticket.
    RawPhone(TestSupport::EventLoopThread& loop, const std::string& ticket)
        : loop_(loop), endpoint_(P2P::Endpoint::bind([] {
              P2P::EndpointOptions options;
              options.protocols = {IrohTransport::alpnText()};
              options.relayMode = P2P::RelayMode::disabled();
              return options;
          }())),
          connection_(loop.run(endpoint_.connect(P2P::EndpointTicket::parse(ticket).address(),
                                                 IrohTransport::alpnText()))) {}

    // Closes the endpoint on the loop and waits, so nothing of this phone is left running when the
    // object goes away.
    ~RawPhone() { loop_.run(endpoint_.closeAndWait()); }

    // Sends a chat request; its answer waits on the stream.
    P2P::BiStream chat() {
        // Writes the request in the flat JSON form that TunnelRequest::decode reads, then finishes
        // the send side so the host sees the whole request.
        return loop_.run([this]() -> asio::awaitable<P2P::BiStream> {
            auto stream = co_await connection_.openBi();
            co_await stream.send.writeAll(std::string_view(
                R"({"type":"chat","model":"m","messages":[{"role":"user","content":"Hi"}],)"
                R"("options":{}})"));
            co_await stream.send.finish();
            co_return stream;
        }());
    }

    // Reads at least `bytes` of the answer.
    void read(P2P::RecvStream& recv, std::size_t bytes) {
        loop_.run([&]() -> asio::awaitable<void> {
            // Reads pieces of up to 1 MiB until the count reaches `bytes`, possibly overshooting.
            // A stream that ends first throws.
            for (std::size_t read = 0; read < bytes;) {
                auto piece = co_await recv.read(1 << 20);
                if (!piece) {
                    throw std::runtime_error("the answer ended");
                }
                read += piece->size();
            }
        }());
    }

    P2P::Connection& connection() { return connection_; }

private:
    TestSupport::EventLoopThread& loop_;
    P2P::Endpoint endpoint_;
    P2P::Connection connection_;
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
    // The server sends part 0 and then waits, so only "Hel" can arrive before resume().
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
    // A 429 with a JSON body reaches the phone as the httpStatus case, with the body quoted by
    // quotedText.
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
    // The server dies after sending two parts, so the done line never goes out and the phone gets
    // a remote failure instead of a done.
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

TEST_F(ChatEndToEndTests, AnAnswerThatIsNotWholeReachesThePhoneAsAFailure) {
    // The explicit length of 16 keeps the embedded zero bytes, which would otherwise cut the
    // literal short; the bytes do not form JSON lines.
    auto garbage = FakeReply::json(std::string("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR", 16));
    auto withoutDone = FakeReply::ndjson({Fixtures::chatLine("Hel"), Fixtures::chatLine("lo")});
    auto errorLine = FakeReply::ndjson({Fixtures::chatLine("Hel"), R"({"error":"out of memory"})"});
    // Each case expects the phone's failure text to equal the error's textualDescription. In the
    // third case the reason is taken from the server's own error line.
    const std::vector<std::pair<FakeReply, std::string>> cases{
        {garbage, "invalidResponse"},
        {withoutDone, R"(incompleteAnswer(reason: "the answer ended before its done line"))"},
        {errorLine, R"(incompleteAnswer(reason: "out of memory"))"},
    };
    for (const auto& [reply, text] : cases) {
        server.setReply("/api/chat", reply);
        EXPECT_EQ(chatFailure(), TunnelError::remote(text)) << text;
    }
}

TEST_F(ChatEndToEndTests, APhoneThatStopsReadingHoldsTheModelServerBack) {
    // An endless answer of large tokens, as fast as the model server can write it.
    auto endless = FakeReply::ndjson({Fixtures::chatLine(std::string(32 * 1024, 'x'))});
    endless.repeatParts = true;
    server.setReply("/api/chat", endless);
    RawPhone phone(loop, host->ticket());
    auto stream = phone.chat();
    // Reading one byte makes sure the answer has started before the phone stops reading.
    phone.read(stream.recv, 1);

    // What the road holds (socket buffers, a bounded few tokens per stage) stays far below
    // this; without back-pressure it passes it in a moment.
    constexpr std::size_t farMoreThanTheRoadHolds = 64 << 20;
    EXPECT_FALSE(server.waitForSentBytes(farMoreThanTheRoadHolds, std::chrono::seconds(3)))
        << server.sentBytes();

    // Reading on lets the model server go on.
    const auto held = server.sentBytes();
    phone.read(stream.recv, 16 << 20);
    EXPECT_TRUE(server.waitForSentBytes(held + 1));
}

TEST_F(ChatEndToEndTests, APhoneThatLeavesEndsTheModelServersWorkAtOnce) {
    // The model server sends a first token, then thinks for as long as it takes.
    auto thinking = FakeReply::ndjson({Fixtures::chatLine("Hel"), Fixtures::chatDoneLine()});
    thinking.fault = FakeReply::Fault::hangAfterParts;
    thinking.faultAfterParts = 1;
    server.setReply("/api/chat", thinking);

    // The phone ends its chat, stops reading it, or goes away altogether.
    {
        // Leaving this block destroys the delta stream in the middle of the answer, which the test
        // expects to cancel the server's answer.
        auto deltas = chat();
        EXPECT_EQ(loop.run(deltas.next()), ChatDelta::token("Hel"));
    }
    EXPECT_TRUE(server.waitForCancelledAnswers(1)) << "the chat was ended";

    RawPhone phone(loop, host->ticket());
    auto stream = phone.chat();
    phone.read(stream.recv, 1);
    // Stopping only the receive side, without closing anything, is the second way of leaving.
    stream.recv.stopReading();
    EXPECT_TRUE(server.waitForCancelledAnswers(2)) << "the phone stopped reading";

    auto another = phone.chat();
    phone.read(another.recv, 1);
    // Closing the whole connection is the third way, and it ends the answer on a fresh stream.
    phone.connection().close();
    EXPECT_TRUE(server.waitForCancelledAnswers(3)) << "the phone closed its connection";
}

} // namespace
