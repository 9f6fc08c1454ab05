/*
 * Tests the sealed tunnel between a SecureTunnelClient and a SecureTunnelHost that meet through a
 * RelayServer, whose callback records every byte it forwards so a test can check that only the
 * client's key frame crosses it in clear. The host answers from a ScriptedChatBackend. Some tests
 * replace one end with a LoopbackConnection that speaks raw frames, built with frameOf,
 * TunnelWire::sealedFrame and the same SecureChannel the client derives. TearDown stops the
 * client, then the host, then the relay, skipping whichever was never made.
 */
#include "Platform/Bytes.hpp"
#include "RelayCore/TcpRelay/RelayServer.hpp"
#include "RelayCore/Transport/TunnelError.hpp"
#include "RelayCore/SealedTunnel/SecureTunnelClient.hpp"
#include "RelayCore/SealedTunnel/SecureTunnelHost.hpp"
#include "RelayCore/SealedTunnel/TunnelWire.hpp"
#include "Shared/Crypto/CryptoError.hpp"
#include "Shared/Crypto/FrameDecoder.hpp"
#include "Shared/OllamaClientError.hpp"
#include "Support/RunAwaitable.hpp"
#include "TestSupport/Collect.hpp"
#include "TestSupport/LoopbackConnection.hpp"
#include "TestSupport/ScriptedChatBackend.hpp"
#include "TestSupport/StartedTask.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace RelayCoreTests {
namespace {

using PlatformTests::runAwaitable;

using RelayCore::RelayServer;
using RelayCore::SecureTunnelClient;
using RelayCore::SecureTunnelHost;
using RelayCore::TunnelError;
using RelayCore::TunnelWire;
using Shared::ChatDelta;
using Shared::GenerationStats;
using Shared::TunnelRequest;
using Chunk = Shared::TunnelResponseChunk;

// Builds a chat message with only its content set, so it compares equal to what the backend
// records for the same text.
Shared::ChatMessage userMessage(std::string content) {
    Shared::ChatMessage message;
    message.content = std::move(content);
    return message;
}

// Searches the raw bytes for the needle's characters as one run, which is how the tests prove a
// clear-text word never crossed the relay.
bool contains(const Platform::Bytes& haystack, std::string_view needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// Returns the kind when the error is a TunnelError; any other exception records a test failure and
// returns remote only so the caller has a value to compare.
TunnelError::Kind tunnelErrorKind(const std::exception_ptr& error) {
    try {
        rethrow(error);
    } catch (const TunnelError& failure) {
        return failure.kind();
    } catch (...) {
    }
    ADD_FAILURE() << "not a TunnelError";
    return TunnelError::Kind::remote;
}

class SecureTunnelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The callback gets each chunk the relay forwards, possibly on the relay's own thread, so
        // appends and reads both take forwardedLock_.
        relay_ = std::make_unique<RelayServer>(
            "127.0.0.1", 0, [this](std::span<const std::uint8_t> bytes) {
                std::lock_guard guard(forwardedLock_);
                forwarded_.insert(forwarded_.end(), bytes.begin(), bytes.end());
            });
        runAwaitable(relay_->start());
    }

    void TearDown() override {
        if (client_) {
            runAwaitable(client_->stop());
        }
        if (host_) {
            runAwaitable(host_->stop());
        }
        runAwaitable(relay_->stop());
    }

    // The host accepts only clients whose raw public key is in acceptedClientKeys; each call
    // replaces host_, so the previous host must already be stopped.
    void startHost(std::vector<Platform::Bytes> acceptedClientKeys) {
        host_ =
            std::make_unique<SecureTunnelHost>("127.0.0.1", relay_->port(), token_, hostIdentity_,
                                               backend_, std::move(acceptedClientKeys));
        runAwaitable(host_->start());
    }
    // The default allow-list holds exactly this fixture's client key.
    void startHost() { startHost({clientIdentity_.publicKeyRaw()}); }

    // Builds the client without connecting, so a test can call it before start() or make start()
    // fail.
    SecureTunnelClient& makeClient() {
        client_ = std::make_unique<SecureTunnelClient>(
            "127.0.0.1", relay_->port(), token_, clientIdentity_, hostIdentity_.publicKeyRaw());
        return *client_;
    }
    SecureTunnelClient& startClient() {
        makeClient();
        runAwaitable(client_->start());
        return *client_;
    }

    // A started client whose listModels() waits on a stand-in host that has taken the client's
    // key and the request and will never answer.
    std::future<std::vector<std::string>> listingThatWaitsOn(LoopbackConnection& fakeHost) {
        // The peer joins the relay with the token frame before the client starts.
        fakeHost.send(frameOf(token_));
        auto& client = startClient();
        // listModels() blocks until an answer that never comes, so it runs on its own thread and
        // the test ends it by closing or stopping.
        auto listing =
            std::async(std::launch::async, [&client] { return runAwaitable(client.listModels()); });
        // 36 is a 4-byte length plus the 32-byte key; 53 is a 4-byte length plus the 49-byte
        // sealed request checked in TunnelWireTest.
        fakeHost.read(36 + 53); // the key frame and the request
        return listing;
    }

    // Derives the session key as the client does, from its own identity, the host's public key and
    // the token bytes, so a test can open or seal frames as either end.
    Shared::SecureChannel sessionChannel() const {
        return Shared::SecureChannel(
            clientIdentity_.sessionKey(hostIdentity_.publicKeyRaw(), Platform::toBytes(token_)));
    }

    // Returns a copy taken under the lock, so the relay can keep appending while the test inspects
    // it.
    Platform::Bytes forwarded() {
        std::lock_guard guard(forwardedLock_);
        return forwarded_;
    }

    const std::string token_ = "6B1D8F0A-27C4-4E55-9E61-0F3A9C2B7D14";
    Shared::CryptoIdentity hostIdentity_;
    Shared::CryptoIdentity clientIdentity_;
    std::shared_ptr<ScriptedChatBackend> backend_ = std::make_shared<ScriptedChatBackend>();
    std::unique_ptr<RelayServer> relay_;
    std::unique_ptr<SecureTunnelHost> host_;
    std::unique_ptr<SecureTunnelClient> client_;

private:
    std::mutex forwardedLock_;
    Platform::Bytes forwarded_;
};

// Each query is answered with exactly what the scripted backend holds; modelDetail echoes the
// requested name with the backend's capabilities.
TEST_F(SecureTunnelTest, ListsModelsAndCapabilitiesThroughTheRelay) {
    startHost();
    auto& client = startClient();

    EXPECT_EQ(runAwaitable(client.listModels()), backend_->models);
    EXPECT_EQ(runAwaitable(client.capabilities("qwen3:8b")), backend_->capabilityNames);
    const auto detail = runAwaitable(client.modelDetail("qwen3:8b"));
    EXPECT_EQ(detail.name, "qwen3:8b");
    EXPECT_EQ(detail.capabilities, backend_->capabilityNames);
    EXPECT_FALSE(client.livePath());
}

// The backend yields an early done(3, 100, 200) mid-answer, yet the reader sees thinking, "Hel",
// "lo" and only the final done(12, 240'000'000, 400'000'000): the earlier done is not delivered.
TEST_F(SecureTunnelTest, StreamsAChatWhileTheRelaySeesOnlyTheClientKeyAndSealedBoxes) {
    const GenerationStats early{3, 100, 200};
    const GenerationStats last{12, 240'000'000, 400'000'000};
    backend_->chatAnswer = {ChatDelta::thinking("pondering"), ChatDelta::token("Hel"),
                            ChatDelta::done(early), ChatDelta::token("lo"), ChatDelta::done(last)};
    startHost();
    auto& client = startClient();

    Shared::ChatOptions options;
    options.temperature = 0.25;
    const auto chat = runAwaitable(
        collect(client.streamChat("llama3.2:latest", {userMessage("Tell me a secret")}, options)));

    rethrow(chat.error);
    EXPECT_EQ(chat.values,
              (std::vector<ChatDelta>{ChatDelta::thinking("pondering"), ChatDelta::token("Hel"),
                                      ChatDelta::token("lo"), ChatDelta::done(last)}));
    // The host hands the backend one call with the model, messages and options unchanged.
    const auto calls = backend_->chatCalls();
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].model, "llama3.2:latest");
    EXPECT_EQ(calls[0].messages, std::vector{userMessage("Tell me a secret")});
    EXPECT_EQ(calls[0].options, options);

    const Platform::Bytes relayed = forwarded();
    // The expected first forwarded bytes are a big-endian length of 32 followed by the client's
    // raw key.
    Platform::Bytes keyFrame{0, 0, 0, 32};
    const auto clientKey = clientIdentity_.publicKeyRaw();
    keyFrame.insert(keyFrame.end(), clientKey.begin(), clientKey.end());
    ASSERT_GE(relayed.size(), keyFrame.size());
    // Nothing precedes the key frame in what the relay forwards.
    EXPECT_TRUE(std::equal(keyFrame.begin(), keyFrame.end(), relayed.begin()));
    // The token, the user's words, the model name, the answer text and the JSON field names must
    // all be absent, so everything after the key frame travels sealed.
    const std::vector<std::string_view> inClear = {
        token_, "Tell me a secret", "llama3.2", "pondering", "Hel",
        "type", "temperature",      "evalCount"};
    for (const auto clear : inClear) {
        EXPECT_FALSE(contains(relayed, clear)) << clear;
    }
}

// A 429 failure in the backend reaches the client as a remote TunnelError whose text is the host's
// description of that failure; capabilities and chat fail the same way, the chat with no values at
// all.
TEST_F(SecureTunnelTest, BackEndFailuresReachTheClientAsRemoteErrors) {
    backend_->failure = std::make_exception_ptr(
        Shared::OllamaClientError::httpStatus(429, R"({"error":"too many requests"})"));
    startHost();
    auto& client = startClient();

    // Quotes inside the body are escaped with backslashes, in the format ErrorDescriptionTests
    // pins down.
    const std::string hostText = R"(httpStatus(429, body: "{\"error\":\"too many requests\"}"))";
    try {
        runAwaitable(client.listModels());
        ADD_FAILURE() << "listModels should fail";
    } catch (const TunnelError& error) {
        EXPECT_EQ(error, TunnelError::remote(hostText));
        EXPECT_EQ(error.what(), hostText);
    }
    EXPECT_THROW(runAwaitable(client.capabilities("llama3.2:latest")), TunnelError);
    const auto chat = runAwaitable(collect(client.streamChat("llama3.2:latest", {})));
    EXPECT_TRUE(chat.values.empty());
    EXPECT_EQ(tunnelErrorKind(chat.error), TunnelError::Kind::remote);
}

// One case passes an empty allow-list, the other a freshly made unrelated key; either way the
// client's request ends with noResponse and the backend is never called.
TEST_F(SecureTunnelTest, TheHostClosesAClientWhoseKeyItsOwnerDidNotPass) {
    const std::vector<std::pair<std::string, std::vector<Platform::Bytes>>> cases = {
        {"no key passed", {}},
        {"another client's key", {Shared::CryptoIdentity().publicKeyRaw()}},
    };
    for (const auto& [name, acceptedKeys] : cases) {
        SCOPED_TRACE(name);
        startHost(acceptedKeys);
        auto& client = startClient();
        try {
            runAwaitable(client.listModels());
            ADD_FAILURE() << "a refused client got an answer";
        } catch (const TunnelError& error) {
            EXPECT_EQ(error.kind(), TunnelError::Kind::noResponse);
        }
        EXPECT_EQ(backend_->callCount(), 0U);
        // Both ends stop at the end of each round, so the next startHost and startClient begin
        // from nothing.
        runAwaitable(client.stop());
        runAwaitable(host_->stop());
    }
}

// The chat is cancelled after its first token, a list request starts, and only then do the chat's
// remaining chunks arrive; the list must still get the model names, not stray chat chunks.
TEST_F(SecureTunnelTest, AnAbandonedChatDoesNotLeakIntoTheNextRequest) {
    auto heldChat = backend_->holdNextChat();
    // The list answer waits until the chat's last chunks are on their way, as a slow back end's
    // would.
    const auto listAnswer = backend_->holdNextListModels();
    startHost();
    auto& client = startClient();

    const auto models = runAwaitable([&]() -> asio::awaitable<std::vector<std::string>> {
        auto chat = client.streamChat("llama3.2:latest", {userMessage("a long story")});
        const auto chatSink = heldChat.get();
        chatSink.yield(ChatDelta::token("Once"));
        EXPECT_EQ(co_await chat.next(), ChatDelta::token("Once"));
        chat.cancel(); // the reader walks away mid-answer

        // Starts listModels() on this coroutine's executor so it runs alongside the remaining
        // steps instead of after them.
        StartedTask listing(co_await asio::this_coro::executor, client.listModels());
        co_await letOthersRun(); // the list request begins before the rest of the chat comes in
        chatSink.yield(ChatDelta::token(" upon"));
        chatSink.yield(ChatDelta::token(" a time"));
        // The chat finishes before the list answer is released, so the late chat chunks reach the
        // client while the list request is still waiting.
        chatSink.finish();
        listAnswer.finish();
        co_return co_await listing.result();
    }());

    EXPECT_EQ(models, backend_->models);
}

// The failure must equal TunnelError::noResponse() exactly, not just share its kind.
void expectNoResponse(std::future<std::vector<std::string>>& listing) {
    try {
        listing.get();
        ADD_FAILURE() << "listModels should fail";
    } catch (const TunnelError& error) {
        EXPECT_EQ(error, TunnelError::noResponse());
    }
}

// After the peer closes, the waiting listing ends with noResponse, and a chat started afterwards
// fails the same way.
TEST_F(SecureTunnelTest, ARequestWaitingForAnAnswerFailsWhenTheConnectionGoesAway) {
    LoopbackConnection fakeHost(static_cast<std::uint16_t>(relay_->port()));
    auto listing = listingThatWaitsOn(fakeHost);
    fakeHost.close();

    expectNoResponse(listing);
    EXPECT_EQ(tunnelErrorKind(runAwaitable(collect(client_->streamChat("m", {}))).error),
              TunnelError::Kind::noResponse);
}

// Stopping the client ends a request that is still waiting, with noResponse.
TEST_F(SecureTunnelTest, ARequestWaitingForAnAnswerFailsWhenTheClientStops) {
    LoopbackConnection fakeHost(static_cast<std::uint16_t>(relay_->port()));
    auto listing = listingThatWaitsOn(fakeHost);
    runAwaitable(client_->stop());

    expectNoResponse(listing);
}

// Before start and again after stop, every call fails with notStarted, whose text is "not
// started"; close() between them does not stop the client from answering.
TEST_F(SecureTunnelTest, TheClientAnswersNotStartedWithoutAConnection) {
    startHost();
    auto& client = makeClient();
    const auto expectNotStarted = [&] {
        try {
            runAwaitable(client.listModels());
            ADD_FAILURE() << "listModels should fail";
        } catch (const TunnelError& error) {
            EXPECT_EQ(error, TunnelError::notStarted());
            EXPECT_STREQ(error.what(), "not started");
        }
        EXPECT_EQ(tunnelErrorKind(runAwaitable(collect(client.streamChat("m", {}))).error),
                  TunnelError::Kind::notStarted);
    };
    expectNotStarted();

    runAwaitable(client.start());
    runAwaitable(client.close());
    EXPECT_EQ(runAwaitable(client.listModels()), backend_->models); // close() keeps it open
    runAwaitable(client.stop());
    expectNotStarted();
}

// With the relay stopped, its port refuses connections: start() throws a system_error and leaves
// the client failing later calls with a TunnelError.
TEST_F(SecureTunnelTest, AFailedStartThrowsAndLeavesNothingRunning) {
    const int closedPort = relay_->port();
    runAwaitable(relay_->stop());

    auto& client = makeClient();
    EXPECT_THROW(runAwaitable(client.start()), std::system_error);
    EXPECT_THROW(runAwaitable(client.listModels()), TunnelError);

    SecureTunnelHost host("127.0.0.1", closedPort, token_, hostIdentity_, backend_, {});
    EXPECT_THROW(runAwaitable(host.start()), std::system_error);
    // Stopping a host whose start failed must return normally.
    runAwaitable(host.stop());
}

// The peer checks that the client sends a 32-byte key frame and then a sealed ListModels request;
// it answers with a broken box followed by a valid Done.
TEST_F(SecureTunnelTest, TheClientSendsTokenThenKeyAndEndsARequestWhoseAnswerDoesNotOpen) {
    // A stand-in host on the relay that answers with a damaged box.
    LoopbackConnection fakeHost(static_cast<std::uint16_t>(relay_->port()));
    fakeHost.send(frameOf(token_));
    auto& client = startClient();

    const auto expectedKey = clientIdentity_.publicKeyRaw();
    const Platform::Bytes keyFrame = fakeHost.read(36);
    EXPECT_EQ(keyFrame, frameOf(expectedKey));

    auto listing =
        std::async(std::launch::async, [&client] { return runAwaitable(client.listModels()); });
    // The request: 4-byte length of a 49-byte box of {"type":"listModels"}.
    const Platform::Bytes request = fakeHost.read(53);
    EXPECT_EQ(
        TunnelWire::openedMessage<TunnelRequest>(std::span(request).subspan(4), sessionChannel()),
        TunnelRequest{TunnelRequest::ListModels{}});
    Platform::Bytes answer = TunnelWire::sealedFrame(Chunk{Chunk::Models{{"x"}}}, sessionChannel());
    // Flipping one bit of the box's last byte breaks its authentication.
    answer.back() ^= 0x01;
    const Platform::Bytes later = TunnelWire::sealedFrame(Chunk{Chunk::Done{}}, sessionChannel());
    // The valid Done after the broken box must not rescue the request: the client gives up at the
    // first box that fails to open.
    answer.insert(answer.end(), later.begin(), later.end());
    fakeHost.send(answer);

    std::exception_ptr error;
    try {
        listing.get();
    } catch (...) {
        error = std::current_exception();
    }
    try {
        rethrow(error);
        ADD_FAILURE() << "the damaged answer was accepted";
    } catch (const Shared::CryptoError& failure) {
        // A box that fails to open surfaces as a CryptoError, not as a TunnelError.
        EXPECT_EQ(failure.kind(), Shared::CryptoError::Kind::authenticationFailure);
    }
    EXPECT_EQ(fakeHost.readUntilClosed(), Platform::Bytes{}); // the client hung up
}

TEST_F(SecureTunnelTest, TheHostSkipsNonKeysAndDropsFramesThatDoNotOpenOrDecode) {
    startHost();
    LoopbackConnection fakeClient(static_cast<std::uint16_t>(relay_->port()));
    const auto channel = sessionChannel();
    // Seals arbitrary JSON directly, bypassing TunnelWire's encoding, so the test can send a
    // request whose type name is wrong.
    const auto sealed = [&](std::string_view json) {
        return Shared::FrameEncoder::encode(channel.seal(Platform::toBytes(json)));
    };

    // After the token come a 31-byte frame, the real key, a tampered request, a request with an
    // unknown type, a 5-byte frame and two valid requests; only the last two should reach the
    // backend.
    Platform::Bytes wire = frameOf(token_);
    const auto append = [&wire](const Platform::Bytes& bytes) {
        wire.insert(wire.end(), bytes.begin(), bytes.end());
    };
    append(frameOf(Platform::Bytes(31, 7))); // not a key
    append(frameOf(clientIdentity_.publicKeyRaw()));
    Platform::Bytes tampered = TunnelWire::sealedFrame(TunnelRequest{}, channel);
    // Byte 10 lies past the 4-byte length, inside the sealed box, so the box fails to open.
    tampered[10] ^= 0x80;
    append(tampered);
    append(sealed(R"({"type":"ListModels"})"));
    append(frameOf(Platform::Bytes(5, 1))); // shorter than any box
    append(TunnelWire::sealedFrame(TunnelRequest{TunnelRequest::ListModels{}}, channel));
    append(TunnelWire::sealedFrame(TunnelRequest{TunnelRequest::Capabilities{"llama3.2:latest"}},
                                   channel));
    // The bytes arrive in two sends that split the stream mid-frame, so the host must reassemble
    // frames across reads.
    fakeClient.send(std::span(wire).first(50)); // the key frame split over two reads
    fakeClient.send(std::span(wire).subspan(50));

    // Two requests back to back: each is answered with its chunk and a done, possibly
    // interleaved.
    Shared::FrameDecoder decoder;
    std::vector<Chunk> answers;
    // Two answers of a chunk and a done each make four chunks in all.
    while (answers.size() < 4) {
        const auto sizeField = fakeClient.read(4);
        // Only the low two bytes of the big-endian length are read, which is enough here: a header
        // of 0, 0, 0, 49 gives 49.
        const std::uint32_t size = (std::uint32_t{sizeField[2]} << 8) | sizeField[3];
        Platform::Bytes frame = sizeField;
        const auto payload = fakeClient.read(size);
        frame.insert(frame.end(), payload.begin(), payload.end());
        for (const auto& box : decoder.push(frame)) {
            answers.push_back(TunnelWire::openedMessage<Chunk>(box, channel));
        }
    }
    // The capability names are copied into a vector of strings to build the expected Capabilities
    // chunk.
    const std::vector<std::string> capabilities(backend_->capabilityNames.begin(),
                                                backend_->capabilityNames.end());
    // The order is left open because the two answers may interleave.
    EXPECT_THAT(answers,
                ::testing::UnorderedElementsAre(Chunk{Chunk::Models{backend_->models}},
                                                Chunk{Chunk::Capabilities{capabilities}},
                                                Chunk{Chunk::Done{}}, Chunk{Chunk::Done{}}));
    // Only the two valid requests reached the backend; every dropped frame caused no call.
    EXPECT_EQ(backend_->callCount(), 2U);
}

// A ListModels request seals into 53 bytes: a big-endian length prefix of 49, then the 49-byte
// box.
TEST(TunnelWireTest, SealsAMessageIntoAFrame32BytesLongerThanItsJson) {
    const Shared::SecureChannel channel(Shared::CryptoIdentity().sessionKey(
        Shared::CryptoIdentity().publicKeyRaw(), Platform::toBytes("token")));
    const TunnelRequest listModels{TunnelRequest::ListModels{}};

    const auto first = TunnelWire::sealedFrame(listModels, channel);
    const auto second = TunnelWire::sealedFrame(listModels, channel);
    ASSERT_EQ(first.size(), 53U);
    EXPECT_EQ(Platform::Bytes(first.begin(), first.begin() + 4), (Platform::Bytes{0, 0, 0, 49}));
    // Sealing the same message twice gives different bytes, yet either opens back to the original
    // request.
    EXPECT_NE(first, second);
    EXPECT_EQ(TunnelWire::openedMessage<TunnelRequest>(std::span(first).subspan(4), channel),
              listModels);
}

} // namespace
} // namespace RelayCoreTests
