/*
 * Tests IrohChatClient end to end over P2P endpoints. The fixture starts an IrohChatHost over a
 * ScriptedChatBackend, creates a client from the host's ticket on the same EventLoopThread, and
 * closes both at teardown. Tests drive each awaitable with loop.run and steer the back end to hold
 * chats, fail or count calls. Free-standing tests cover the connect stages a start reports when
 * every attempt times out, a stale ticket, and when a request is resent. The last of these runs
 * against ScriptedHost, a bare endpoint that answers with hand-made frames.
 */
#include "Fixtures/FakeModelServer.hpp"
#include "P2P/Address/EndpointTicket.hpp"
#include "P2P/Endpoint/Endpoint.hpp"
#include "P2P/Identity/SecretKey.hpp"
#include "P2P/TransportError.hpp"
#include "Platform/DecodingError.hpp"
#include "Platform/JsonCoding.hpp"
#include "RelayCore/Client/IrohChatClient.hpp"
#include "RelayCore/Host/IrohChatHost.hpp"
#include "RelayCore/Transport/IrohTransport.hpp"
#include "RelayCore/Transport/TunnelError.hpp"
#include "Shared/Crypto/FrameEncoder.hpp"
#include "Shared/OllamaClientError.hpp"
#include "Support/EventLoopThread.hpp"
#include "Support/TemporaryDefaults.hpp"
#include "TestSupport/LoopbackRelay.hpp"
#include "TestSupport/ScriptedChatBackend.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

using namespace RelayCore;
using namespace RelayCoreTests;
using Shared::ChatDelta;
using Shared::ConnectStage;
using Shared::GenerationStats;

namespace {

using Stages = std::vector<ConnectStage>;

// The stages a start reported; called on the loop's thread.
struct StageRecorder {
    Stages stages;
    // The callback keeps a pointer to this recorder, so the recorder must outlive the start it is
    // passed to.
    IrohChatClient::StageCallback callback() {
        return [this](ConnectStage stage) { stages.push_back(stage); };
    }
};

class ChatClientTests : public ::testing::Test {
protected:
    PlatformTests::TemporaryDefaults settings;
    TestSupport::EventLoopThread loop{TestSupport::LeftoverWork::finish};
    std::shared_ptr<ScriptedChatBackend> backend = std::make_shared<ScriptedChatBackend>();
    std::shared_ptr<IrohChatHost> host =
        IrohChatHost::create(std::nullopt, backend, {}, true, *settings);
    std::shared_ptr<IrohChatClient> client;

    // Starts the host before creating the client from its ticket; the client itself is not started
    // here, which the never-started test relies on.
    void SetUp() override {
        loop.run(host->start());
        client = IrohChatClient::create(loop.executor(), host->ticket(), std::nullopt, {}, true,
                                        *settings);
    }

    // Closes the client before stopping the host it is connected to.
    void TearDown() override {
        loop.run(client->close());
        loop.run(host->stop());
    }

    // The sink of the chat the back end holds, once the host asked for it.
    static Shared::ChatDeltaStream::Sink
    heldSink(std::future<Shared::ChatDeltaStream::Sink>& held) {
        // Waits at most 10 s for holdNextChat's future, so a chat that never reaches the back end
        // fails the test instead of hanging it.
        if (held.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            throw std::runtime_error("no chat reached the back end");
        }
        return held.get();
    }

    // Runs one stream.next on the loop and blocks until it returns a delta, or nullopt at the end.
    std::optional<ChatDelta> next(Shared::ChatDeltaStream& stream) {
        return loop.run(stream.next());
    }
};

TEST_F(ChatClientTests, ServesAsAChatBackEndOverTheHost) {
    StageRecorder recorder;
    // A host in the same process answers the first, direct attempt, so directLAN is the only
    // stage.
    loop.run(client->start(recorder.callback()));
    EXPECT_EQ(recorder.stages, Stages{ConnectStage::directLAN});
    EXPECT_TRUE(client->livePath().has_value());

    EXPECT_EQ(loop.run(client->listModels()), backend->models);
    EXPECT_EQ(loop.run(client->capabilities("llama3.2:latest")), backend->capabilityNames);
    auto detail = loop.run(client->modelDetail("llama3.2:latest"));
    EXPECT_EQ(detail, (Shared::ModelDetail{.name = "llama3.2:latest",
                                           .capabilities = backend->capabilityNames}));

    // With failure set, the back end's call throws, and the client sees the host's description of
    // that error as TunnelError::remote.
    backend->failure = std::make_exception_ptr(Shared::OllamaClientError::httpStatus(404, ""));
    try {
        loop.run(client->listModels());
        ADD_FAILURE() << "no error";
    } catch (const TunnelError& error) {
        EXPECT_EQ(error, TunnelError::remote("httpStatus(404, body: \"\")"));
    }

    // stop drops the live path; the fixture's TearDown still closes the client afterwards.
    loop.run(client->stop());
    EXPECT_FALSE(client->livePath().has_value());
}

TEST_F(ChatClientTests, ChatDeltasArriveWhileTheBackEndStillStreams) {
    loop.run(client->start());
    // holdNextChat must come before streamChat so that the next chat is held, giving the test a
    // sink to feed by hand.
    auto held = backend->holdNextChat();
    auto chat = client->streamChat("llama3.2:latest", {Shared::ChatMessage{.content = "Hi"}});
    auto served = heldSink(held);
    EXPECT_EQ(backend->chatCalls().at(0).model, "llama3.2:latest");

    // Each delta is read before the next is yielded, so the client gets it while the back end's
    // stream is still open.
    served.yield(ChatDelta::thinking("hm"));
    EXPECT_EQ(next(chat), ChatDelta::thinking("hm"));
    served.yield(ChatDelta::token("Hello"));
    EXPECT_EQ(next(chat), ChatDelta::token("Hello"));
    const GenerationStats stats{12, 240'000'000, 400'000'000};
    served.yield(ChatDelta::done(stats));
    served.finish();
    EXPECT_EQ(next(chat), ChatDelta::done(stats));
    // finish without an error ends the stream, so next returns nullopt.
    EXPECT_EQ(next(chat), std::nullopt);
}

TEST_F(ChatClientTests, AChatThatFailsMidwayEndsWithTheHostsMessage) {
    loop.run(client->start());
    auto held = backend->holdNextChat();
    auto chat = client->streamChat("llama3.2:latest", {Shared::ChatMessage{.content = "Hi"}});
    auto served = heldSink(held);
    served.yield(ChatDelta::token("Hel"));
    served.yield(ChatDelta::token("lo"));
    // Deltas yielded before the failure are still delivered in order; the failure follows them as
    // TunnelError::remote carrying the exception's message.
    served.finish(std::make_exception_ptr(std::runtime_error("connection lost")));

    EXPECT_EQ(next(chat), ChatDelta::token("Hel"));
    EXPECT_EQ(next(chat), ChatDelta::token("lo"));
    try {
        next(chat);
        ADD_FAILURE() << "the chat ended without the failure";
    } catch (const TunnelError& error) {
        EXPECT_EQ(error, TunnelError::remote("connection lost"));
    }
}

TEST_F(ChatClientTests, ARequestTheHostRefusesEndsAtOnceWithTheHostsReason) {
    loop.run(client->start());
    // The message alone is maxRequestBytes long, so the host refuses the request before the back
    // end sees it, which a callCount of 0 confirms.
    const Shared::ChatMessage photos{.content = std::string(IrohChatHost::maxRequestBytes, 'x')};
    auto chat = client->streamChat("llama3.2:latest", {photos});
    try {
        next(chat);
        ADD_FAILURE() << "the chat went on";
    } catch (const TunnelError& error) {
        EXPECT_EQ(error, TunnelError::remote("requestTooLarge(limit: 33554432)"));
    }
    EXPECT_EQ(backend->callCount(), 0u);
}

TEST_F(ChatClientTests, ARequestOnAClientNeverStartedConnectsFirst) {
    EXPECT_FALSE(client->livePath().has_value());
    EXPECT_EQ(loop.run(client->listModels()), backend->models);
    EXPECT_TRUE(client->livePath().has_value());
}

TEST_F(ChatClientTests, AMalformedTicketFailsTheFirstAttempt) {
    auto broken =
        IrohChatClient::create(loop.executor(), "not a ticket", std::nullopt, {}, true, *settings);
    StageRecorder recorder;
    try {
        loop.run(broken->start(recorder.callback()));
        ADD_FAILURE() << "started";
    } catch (const P2P::TransportError& error) {
        EXPECT_EQ(error.kind(), P2P::TransportError::Kind::invalidTicket);
    }
    // Only the first stage: the failure ends start without further attempts.
    EXPECT_EQ(recorder.stages, Stages{ConnectStage::directLAN});
}

// The ports of a stopped endpoint, held by silent sockets: a test running beside this one must
// not bind them and answer in the gone endpoint's place.
class HeldPorts {
public:
    // Binds each direct address's port on both IPv4 and IPv6; a bind that fails is skipped, so the
    // holder takes only ports that are free.
    explicit HeldPorts(const std::string& ticket) {
        const auto parsed = P2P::EndpointTicket::parse(ticket);
        for (const auto& address : parsed.address().directAddresses) {
            hold(asio::ip::udp::endpoint(asio::ip::udp::v4(), address.port()));
            hold(asio::ip::udp::endpoint(asio::ip::udp::v6(), address.port()));
        }
    }

private:
    void hold(const asio::ip::udp::endpoint& local) {
        asio::ip::udp::socket socket(context_);
        std::error_code ignored;
        socket.open(local.protocol(), ignored);
        if (local.address().is_v6()) {
            // v6_only keeps the IPv6 socket from also claiming the IPv4 port, which the other bind
            // takes.
            socket.set_option(asio::ip::v6_only(true), ignored);
        }
        socket.bind(local, ignored);
        // Only a bound socket is kept; the rest close as they leave scope.
        if (!ignored) {
            sockets_.push_back(std::move(socket));
        }
    }

    // Declared before sockets_, so the sockets are destroyed before the context they use.
    asio::io_context context_;
    std::vector<asio::ip::udp::socket> sockets_;
};

// A host that is gone: every attempt runs out of time. (4 s, 12 s and 12 s.)
void expectThreeTimeOuts(bool localOnly, const Stages& expected,
                         std::vector<std::string> ownRelays = {}) {
    // Uses its own settings and loop, as these tests have no fixture.
    PlatformTests::TemporaryDefaults settings;
    TestSupport::EventLoopThread loop{TestSupport::LeftoverWork::finish};
    auto host = IrohChatHost::create(std::nullopt, std::make_shared<ScriptedChatBackend>(), {},
                                     true, *settings);
    loop.run(host->start());
    auto ticket = host->ticket();
    // The ticket is taken before stop, so the client gets a real address whose endpoint has ended.
    loop.run(host->stop());
    const HeldPorts heldPorts(ticket);

    auto client = IrohChatClient::create(loop.executor(), ticket, std::nullopt,
                                         std::move(ownRelays), localOnly, *settings);
    StageRecorder recorder;
    EXPECT_THROW(loop.run(client->start(recorder.callback()), std::chrono::seconds(90)),
                 IrohTransport::TimeoutError);
    EXPECT_EQ(recorder.stages, expected);
    EXPECT_FALSE(client->livePath().has_value());
}

TEST(ChatClientStageTests, LocalOnlyTriesThreeTimesWithoutRelays) {
    // localOnly reports relay for both later attempts, never fallbackRelay.
    expectThreeTimeOuts(true, {ConnectStage::directLAN, ConnectStage::relay, ConnectStage::relay});
}

TEST(ChatClientStageTests, WithoutOwnRelaysFallsBackToTheDefaultRelays) {
    expectThreeTimeOuts(
        false, {ConnectStage::directLAN, ConnectStage::fallbackRelay, ConnectStage::fallbackRelay});
}

// Port 1 doesn't answer, so the second attempt is reported as fallbackRelay, as if no own relay
// were given.
TEST(ChatClientStageTests, OwnRelaysThatDoNotAnswerLeaveTheSecondAttemptToTheDefaults) {
    // Nothing listens on port 1.
    expectThreeTimeOuts(
        false, {ConnectStage::directLAN, ConnectStage::fallbackRelay, ConnectStage::fallbackRelay},
        {"http://127.0.0.1:1/"});
}

// Only the second attempt goes to the answering own relay; the third is reported as fallbackRelay
// either way.
TEST(ChatClientStageTests, OwnRelaysThatAnswerServeTheSecondAttempt) {
    // Any HTTP answer makes a relay usable (this one answers 404).
    Fixtures::FakeModelServer server;
    expectThreeTimeOuts(false,
                        {ConnectStage::directLAN, ConnectStage::relay, ConnectStage::fallbackRelay},
                        {server.baseUrl() + "/relay"});
}

TEST(ChatClientStartTests, ATicketFromBeforeTheHostsKeyChangedFailsSayingSoWithoutTimingOut) {
    // The host now answers at its relay under a new key; the phone still holds the ticket
    // of the old one, whose ports are gone.
    LoopbackRelay relay;
    PlatformTests::TemporaryDefaults settings;
    TestSupport::EventLoopThread loop{TestSupport::LeftoverWork::finish};
    P2P::RelayMap relays;
    relays.insert(relay.config());
    P2P::EndpointOptions hostOptions;
    hostOptions.protocols = {IrohTransport::alpnText()};
    hostOptions.relayMode = P2P::RelayMode::custom(relays);
    // The host binds under a fresh key of its own and is reachable only through the loopback
    // relay.
    auto host = P2P::Endpoint::bind(hostOptions);
    loop.run(host.online());
    // oldKey belongs to no endpoint; its ticket carries the relay's URL and no direct addresses.
    const auto oldKey = P2P::SecretKey::generate();
    const auto oldTicket =
        P2P::EndpointTicket(
            P2P::EndpointAddress{oldKey.publicKey(), relay.url(), {}, oldKey.accessSecret()})
            .toString();

    // localOnly is false and the loopback relay is given as the client's own relay, so attempts
    // can reach it.
    auto client = IrohChatClient::create(loop.executor(), oldTicket, std::nullopt, {relay.url()},
                                         false, *settings);
    StageRecorder recorder;
    try {
        // 60 s bounds the run; the test expects peerNotFound, not a TimeoutError.
        loop.run(client->start(recorder.callback()), std::chrono::seconds(60));
        ADD_FAILURE() << "started";
    } catch (const P2P::TransportError& error) {
        EXPECT_EQ(error.kind(), P2P::TransportError::Kind::peerNotFound) << error.what();
        EXPECT_NE(std::string(error.what()).find("out of date"), std::string::npos) << error.what();
    }
    // The first attempt had the answer: no further attempt.
    EXPECT_EQ(recorder.stages, Stages{ConnectStage::directLAN});
    host.close();
}

// A host of the chat protocol that answers each request stream as the test scripted it.
class ScriptedHost {
public:
    // nothing finishes the stream with no frames; notJson sends a frame that fails to decode as
    // JSON; models sends one valid model-list chunk; tokenThenNotJson sends a valid token chunk
    // and then the bad frame.
    enum class Answer { nothing, notJson, models, tokenThenNotJson };

    // Answers are used one per request stream, in order; once they run out, each request gets
    // nothing.
    explicit ScriptedHost(std::deque<Answer> answers)
        : answers_(std::move(answers)), endpoint_(P2P::Endpoint::bind([] {
              P2P::EndpointOptions options;
              options.protocols = {IrohTransport::alpnText()};
              options.relayMode = P2P::RelayMode::disabled();
              return options;
          }())) {
        asio::co_spawn(loop_.executor(), acceptLoop(), asio::detached);
    }
    // Closing the endpoint here happens before any member is destroyed, while loop_ still runs the
    // tasks that use it.
    ~ScriptedHost() { endpoint_.close(); }

    std::string ticket() const { return P2P::EndpointTicket(endpoint_.address()).toString(); }

    std::size_t requestsSeen() {
        std::lock_guard lock(mutex_);
        return requestsSeen_;
    }

private:
    asio::awaitable<void> acceptLoop() {
        // Serves each incoming connection in its own task, until accept yields an empty value.
        while (auto incoming = co_await endpoint_.accept()) {
            asio::co_spawn(loop_.executor(), serveConnection(std::move(*incoming)), asio::detached);
        }
    }

    asio::awaitable<void> serveConnection(P2P::Incoming incoming) {
        auto connecting = co_await incoming.accept();
        auto connection = co_await connecting.complete();
        for (;;) {
            auto stream = co_await connection.acceptBi();
            // The whole request is read, up to 1 << 20 bytes, before an answer is chosen, so
            // requestsSeen_ counts request streams.
            co_await stream.recv.readToEnd(1 << 20);
            Answer answer = Answer::nothing;
            {
                // requestsSeen_ and answers_ are shared with the test's thread through
                // requestsSeen, hence the lock.
                std::lock_guard lock(mutex_);
                ++requestsSeen_;
                if (!answers_.empty()) {
                    answer = answers_.front();
                    answers_.pop_front();
                }
            }
            const auto notJson = Shared::FrameEncoder::encode(Platform::toBytes("{oops"));
            const auto models = Shared::FrameEncoder::encode(Platform::toBytes(Platform::encodeJson(
                Shared::TunnelResponseChunk{Shared::TunnelResponseChunk::Models{{"m"}}})));
            const auto token = Shared::FrameEncoder::encode(Platform::toBytes(
                Platform::encodeJson(Shared::TunnelResponseChunk{ChatDelta::Token{"t"}})));
            switch (answer) {
            case Answer::nothing:
                break;
            case Answer::notJson:
                co_await stream.send.writeAll(notJson);
                break;
            case Answer::models:
                co_await stream.send.writeAll(models);
                break;
            case Answer::tokenThenNotJson:
                co_await stream.send.writeAll(token);
                co_await stream.send.writeAll(notJson);
                break;
            }
            // The stream is finished whatever the answer, so nothing ends as an empty response
            // rather than a stall.
            co_await stream.send.finish();
        }
    }

    std::mutex mutex_;
    std::deque<Answer> answers_;
    std::size_t requestsSeen_ = 0;
    P2P::Endpoint endpoint_;
    TestSupport::EventLoopThread loop_{
        TestSupport::LeftoverWork::finish}; // first to go: its tasks use the members above
};

TEST(ChatClientRetryTests, ARequestIsSentAgainOnlyWhenNothingCame) {
    using Answer = ScriptedHost::Answer;
    PlatformTests::TemporaryDefaults settings;
    TestSupport::EventLoopThread loop{TestSupport::LeftoverWork::finish};
    {
        // Two empty answers: the client resends once, then gives up with noResponse after two
        // requests.
        ScriptedHost host({Answer::nothing, Answer::nothing});
        auto client = IrohChatClient::create(loop.executor(), host.ticket(), std::nullopt, {}, true,
                                             *settings);
        loop.run(client->start());
        try {
            loop.run(client->listModels());
            ADD_FAILURE() << "an answer without frames";
        } catch (const TunnelError& error) {
            EXPECT_EQ(error.kind(), TunnelError::Kind::noResponse);
            EXPECT_STREQ(error.what(), "no response");
        }
        EXPECT_EQ(host.requestsSeen(), 2u);
        loop.run(client->close());
    }
    {
        // A frame that doesn't decode, with nothing decoded before it, also leads to a resend,
        // which gets the model list.
        ScriptedHost host({Answer::notJson, Answer::models});
        auto client = IrohChatClient::create(loop.executor(), host.ticket(), std::nullopt, {}, true,
                                             *settings);
        loop.run(client->start());
        EXPECT_EQ(loop.run(client->listModels()), std::vector<std::string>{"m"});
        EXPECT_EQ(host.requestsSeen(), 2u);
        loop.run(client->close());
    }
    {
        // Once a token has arrived, the bad frame ends the chat with DecodingError and no resend,
        // as the single request seen shows.
        ScriptedHost host({Answer::tokenThenNotJson});
        auto client = IrohChatClient::create(loop.executor(), host.ticket(), std::nullopt, {}, true,
                                             *settings);
        loop.run(client->start());
        auto chat = client->streamChat("m", {});
        EXPECT_EQ(loop.run(chat.next()), ChatDelta::token("t"));
        EXPECT_THROW(loop.run(chat.next()), Platform::DecodingError);
        EXPECT_EQ(host.requestsSeen(), 1u);
        loop.run(client->close());
    }
}

} // namespace
