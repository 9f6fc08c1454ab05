/*
 * Drives an IrohChatHost over real peer-to-peer connections from a second endpoint that has relays
 * disabled, with a scripted back end answering in place of a model server. Each request is written
 * as the whole of one bidirectional stream; readAnswer decodes the frames that come back and
 * records whether the stream ended cleanly. The fixture starts the host on an event-loop thread
 * before each test and stops it after. A CountRecorder gathers the client counts the host reports,
 * so tests can wait for them across threads. Tests cover one-shot and streamed answers, error
 * mapping, rejected requests, peer counting, ticket contents and shutdown.
 */
#include "P2P/Address/EndpointTicket.hpp"
#include "P2P/Identity/SecretKey.hpp"
#include "Platform/JsonCoding.hpp"
#include "RelayCore/Host/IrohChatHost.hpp"
#include "RelayCore/Peer/LoopbackFilter.hpp"
#include "RelayCore/Transport/IrohTransport.hpp"
#include "RelayCore/Transport/TunnelError.hpp"
#include "Shared/Crypto/FrameDecoder.hpp"
#include "Shared/OllamaClientError.hpp"
#include "Support/EventLoopThread.hpp"
#include "Support/ScriptedChatBackend.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

using namespace RelayCore;
using namespace RelayCoreTests;
using Shared::ChatDelta;
using Shared::GenerationStats;
using Shared::OllamaClientError;
using Shared::TunnelResponseChunk;

namespace {

// What a dialler saw on one request stream: the chunks of every complete frame, and how the
// stream ended.
struct Answer {
    // Decoded chunks in arrival order; bytes of a trailing partial frame are counted in bytes but
    // never appear here.
    std::vector<TunnelResponseChunk> chunks;
    // Every byte read, complete frame or not, so a test can tell that the host sent nothing at
    // all.
    std::size_t bytes = 0;
    bool finished = false; // a clean end of the stream (not a reset or a lost connection)
};

// Reads one request stream's answer to its end.
asio::awaitable<Answer> readAnswer(P2P::RecvStream& recv) {
    Answer answer;
    try {
        Shared::FrameDecoder decoder;
        // Reads at most 64 KiB at a time, and the loop ends when read yields no value. A frame may
        // span several reads, so the decoder keeps partial bytes and push returns only the
        // payloads it completed.
        while (auto piece = co_await recv.read(65'536)) {
            answer.bytes += piece->size();
            for (const auto& payload : decoder.push(*piece)) {
                answer.chunks.push_back(Platform::decodeJson<TunnelResponseChunk>(payload));
            }
        }
        // Reached only when read reported the end of the stream without throwing.
        answer.finished = true;
    } catch (const P2P::TransportError&) {
        // reset or lost: not finished
    }
    co_return answer;
}

// The client-count values in the order the host reported them.
class CountRecorder {
public:
    // Called from whatever thread the host reports on; the lock is released before notifying, so a
    // woken waiter can take it at once.
    void record(std::int64_t count) {
        {
            std::lock_guard lock(mutex_);
            counts_.push_back(count);
        }
        changed_.notify_all();
    }

    // The recorded values once there are `size` of them (ten seconds at most).
    std::vector<std::int64_t> waitFor(std::size_t size) {
        std::unique_lock lock(mutex_);
        // On timeout the values gathered so far are returned, so a comparison shows the shortfall
        // instead of hanging.
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return counts_.size() >= size; });
        return counts_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::int64_t> counts_;
};

class ChatHostTests : public ::testing::Test {
protected:
    CountRecorder counts; // outlives the loop, whose closing connections still report
    // Declared before backend, host and dialler, so it is destroyed after all of them.
    TestSupport::EventLoopThread loop{TestSupport::LeftoverWork::finish};
    std::shared_ptr<ScriptedChatBackend> backend = std::make_shared<ScriptedChatBackend>();
    // Built without a secret key, unlike the start test below, which passes 32 bytes; nothing runs
    // until SetUp starts it.
    std::shared_ptr<IrohChatHost> host = IrohChatHost::create(std::nullopt, backend, {}, true);
    // With relays disabled, the dialler can reach the host only through the direct addresses in
    // its ticket, and it offers only the host's ALPN.
    P2P::Endpoint dialler = P2P::Endpoint::bind([] {
        P2P::EndpointOptions options;
        options.protocols = {IrohTransport::alpnText()};
        options.relayMode = P2P::RelayMode::disabled();
        return options;
    }());

    void SetUp() override {
        // Set before start so that no count reported for the first connection is missed.
        host->onClientCountChanged = [this](std::int64_t count) { counts.record(count); };
        loop.run(host->start());
    }

    // Runs even after a test has already stopped the host, which relies on a second stop doing
    // nothing.
    void TearDown() override { loop.run(host->stop()); }

    P2P::Connection connect() {
        // The address comes from the host's own ticket, which exists only while the host is
        // started.
        auto address = P2P::EndpointTicket::parse(host->ticket()).address();
        return loop.run(dialler.connect(address, IrohTransport::alpnText()));
    }

    // Sends `request` as the whole of one stream and reads the answer to its end.
    Answer ask(P2P::Connection& connection, std::string request) {
        // Finishing the send side marks where the request ends; the answer is then read until the
        // host ends its side.
        return loop.run([&]() -> asio::awaitable<Answer> {
            auto stream = co_await connection.openBi();
            co_await stream.send.writeAll(request);
            co_await stream.send.finish();
            co_return co_await readAnswer(stream.recv);
        }());
    }

    // Opens a fresh connection for each call.
    Answer ask(std::string request) {
        auto connection = connect();
        return ask(connection, std::move(request));
    }

    static std::string chatRequest() {
        return R"({"type":"chat","model":"llama3.2:latest",)"
               R"("messages":[{"role":"user","content":"Hi"}],"options":{}})";
    }
};

// Each one-shot kind answers with exactly one result chunk followed by Done, and the stream ends
// cleanly.
TEST_F(ChatHostTests, OneShotRequestsAreAnsweredWithTheirChunkThenDone) {
    auto models = ask(R"({"type":"listModels"})");
    EXPECT_TRUE(models.finished);
    EXPECT_EQ(models.chunks, (std::vector<TunnelResponseChunk>{
                                 {TunnelResponseChunk::Models{{"llama3.2:latest", "qwen3:8b"}}},
                                 {TunnelResponseChunk::Done{}}}));

    // With the capability names cleared, the expected Capabilities chunk is the empty one.
    backend->capabilityNames.clear();
    auto capabilities = ask(R"({"type":"capabilities","model":"llama3.2:latest"})");
    EXPECT_TRUE(capabilities.finished);
    EXPECT_EQ(capabilities.chunks,
              (std::vector<TunnelResponseChunk>{{TunnelResponseChunk::Capabilities{}},
                                                {TunnelResponseChunk::Done{}}}));
}

// Each back-end failure replaces the whole answer with a single Failure chunk and no Done, and the
// stream still ends cleanly. An OllamaClientError is named by its case and arguments, as in
// httpStatus(429, body: ...), while any other exception gives its what() text.
TEST_F(ChatHostTests, ABackEndErrorBecomesOneFailureChunkNamingTheErrorsCase) {
    struct Case {
        std::exception_ptr failure;
        std::string text;
    };
    const std::vector<Case> cases{
        {std::make_exception_ptr(
             OllamaClientError::httpStatus(429, R"({"error":"too many requests"})")),
         R"(httpStatus(429, body: "{\"error\":\"too many requests\"}"))"},
        {std::make_exception_ptr(OllamaClientError::invalidResponse()), "invalidResponse"},
        {std::make_exception_ptr(std::runtime_error("connection refused")), "connection refused"},
    };
    // Sharing one connection shows that a failed request leaves the connection usable for the next
    // one.
    auto connection = connect();
    for (const auto& test : cases) {
        backend->failure = test.failure;
        auto answer = ask(connection, R"({"type":"listModels"})");
        EXPECT_TRUE(answer.finished);
        EXPECT_EQ(answer.chunks,
                  (std::vector<TunnelResponseChunk>{{TunnelResponseChunk::Failure{test.text}}}));
    }
}

// Only the last done delta's statistics reach the single Done chunk, and an earlier done delta is
// dropped while later tokens still pass. A final done() without statistics gives an empty Done. A
// stream that ends without done still gets Done. A failure after tokens sends Failure in place of
// Done.
TEST_F(ChatHostTests, ChatDeltasBecomeFramesWithOneDoneCarryingTheLastStatistics) {
    const GenerationStats first{1, 2, 3};
    const GenerationStats last{12, 240'000'000, 400'000'000};
    struct Case {
        std::vector<ChatDelta> deltas;
        std::exception_ptr failure;
        std::vector<TunnelResponseChunk> expected;
    };
    const std::vector<Case> cases{
        {{ChatDelta::thinking("hm"), ChatDelta::token("Hel"), ChatDelta::done(first),
          ChatDelta::token("lo"), ChatDelta::done(last)},
         nullptr,
         {{ChatDelta::Thinking{"hm"}},
          {ChatDelta::Token{"Hel"}},
          {ChatDelta::Token{"lo"}},
          {TunnelResponseChunk::Done{last}}}},
        {{ChatDelta::token("a"), ChatDelta::done(first), ChatDelta::done()},
         nullptr,
         {{ChatDelta::Token{"a"}}, {TunnelResponseChunk::Done{}}}},
        {{ChatDelta::token("no done")},
         nullptr,
         {{ChatDelta::Token{"no done"}}, {TunnelResponseChunk::Done{}}}},
        {{ChatDelta::token("a"), ChatDelta::token("b")},
         std::make_exception_ptr(OllamaClientError::httpStatus(500, "boom")),
         {{ChatDelta::Token{"a"}},
          {ChatDelta::Token{"b"}},
          {TunnelResponseChunk::Failure{"httpStatus(500, body: \"boom\")"}}}},
    };
    auto connection = connect();
    for (const auto& test : cases) {
        backend->chatAnswer = test.deltas;
        backend->failure = test.failure;
        auto answer = ask(connection, chatRequest());
        EXPECT_TRUE(answer.finished);
        EXPECT_EQ(answer.chunks, test.expected);
    }
}

// Rejected requests: text that is not JSON, a type with the wrong capitalisation, a chat with no
// messages and no options, and a valid request padded past maxRequestBytes; none may get a single
// byte back.
TEST_F(ChatHostTests, ARequestThatIsNotOneGetsNoAnswer) {
    // The last one would be answered but for the size limit.
    const std::vector<std::string> requests{
        "not json",
        R"({"type":"ListModels"})",
        R"({"type":"chat","model":"m","messages":[]})",
        R"({"type":"listModels"})" + std::string(IrohChatHost::maxRequestBytes, ' '),
    };
    auto connection = connect();
    // Each bad request is written and read in the background: the host reads no further
    // than its limit and never ends the stream, so neither side would finish on its own.
    std::vector<std::future<Answer>> answers;
    // The connection and text are passed as coroutine parameters, not captured. A lambda's
    // captures live in the closure object, and that object is destroyed at the end of this
    // statement while the coroutine is still suspended.
    for (const auto& request : requests) {
        answers.push_back(asio::co_spawn(
            loop.executor(),
            [](P2P::Connection on, std::string text) -> asio::awaitable<Answer> {
                auto stream = co_await on.openBi();
                asio::co_spawn(
                    co_await asio::this_coro::executor,
                    [](P2P::SendStream send, std::string body) -> asio::awaitable<void> {
                        co_await send.writeAll(body);
                        co_await send.finish();
                    }(stream.send, std::move(text)),
                    asio::detached);
                co_return co_await readAnswer(stream.recv);
            }(connection, request),
            asio::use_future));
    }
    // The connection still serves a good request; closing it then ends the bad streams.
    EXPECT_EQ(ask(connection, R"({"type":"listModels"})").chunks.size(), 2u);
    // Closing the connection ends the bad streams; their readers then get a transport error, so
    // finished stays false.
    connection.close();
    for (std::size_t i = 0; i < answers.size(); ++i) {
        // ASSERT ends the test here so that get is never called on a future that is not ready.
        ASSERT_EQ(answers[i].wait_for(std::chrono::seconds(30)), std::future_status::ready);
        auto answer = answers[i].get();
        EXPECT_EQ(answer.bytes, 0u) << requests[i].substr(0, 40);
        EXPECT_FALSE(answer.finished) << requests[i].substr(0, 40);
    }
}

// Two connections from the same dialler count as one peer. The host reports 1 on each connect, 1
// again when the first closes, and 0 only after the last closes.
TEST_F(ChatHostTests, CountsPeersNotConnections) {
    auto first = connect();
    auto second = connect();
    EXPECT_EQ(counts.waitFor(2), (std::vector<std::int64_t>{1, 1}));
    // A transport is live while any peer is connected and gone once the count reaches 0.
    EXPECT_TRUE(host->liveTransport().has_value());

    first.close();
    EXPECT_EQ(counts.waitFor(3), (std::vector<std::int64_t>{1, 1, 1}));
    second.close();
    EXPECT_EQ(counts.waitFor(4), (std::vector<std::int64_t>{1, 1, 1, 0}));
    EXPECT_FALSE(host->liveTransport().has_value());
}

// ticket and endpointId work while the host is started. After stop, both throw TunnelError of kind
// notStarted with the text "not started".
TEST_F(ChatHostTests, TicketAndIdNeedAStartedHost) {
    auto ticket = P2P::EndpointTicket::parse(host->ticket());
    EXPECT_EQ(ticket.address().id.toString(), host->endpointId());
    EXPECT_FALSE(host->homeRelay().has_value()); // local only: no relay

    loop.run(host->stop());
    loop.run(host->stop()); // a second stop does nothing
    EXPECT_FALSE(host->homeRelay().has_value());
    // The unary plus turns each captureless lambda into a plain function pointer, so both share
    // one type in the initializer list.
    for (auto call : {+[](IrohChatHost& h) { (void)h.ticket(); },
                      +[](IrohChatHost& h) { (void)h.endpointId(); }}) {
        try {
            call(*host);
            ADD_FAILURE() << "no error without an endpoint";
        } catch (const TunnelError& error) {
            EXPECT_EQ(error.kind(), TunnelError::Kind::notStarted);
            EXPECT_STREQ(error.what(), "not started");
        }
    }
}

// Either every direct address in the ticket is loopback or none is; the address texts are printed
// when the check fails.
TEST_F(ChatHostTests, TheTicketLeavesThisMachinesLoopbackOut) {
    // This machine has another address: a phone reading the ticket reaches it by that one.
    const auto address = P2P::EndpointTicket::parse(host->ticket()).address();
    const auto& direct = address.directAddresses;
    ASSERT_FALSE(direct.empty());
    const auto loopback = std::count_if(direct.begin(), direct.end(), [](const auto& endpoint) {
        return endpoint.address().is_loopback();
    });
    std::string texts;
    for (const auto& text : address.directAddressTexts()) {
        texts += text + " ";
    }
    EXPECT_TRUE(loopback == 0 || loopback == static_cast<std::ptrdiff_t>(direct.size())) << texts;
}

// One table row: direct address texts and the texts expected after filtering.
struct LoopbackCase {
    const char* name;
    std::vector<std::string> direct;
    std::vector<std::string> published;
};

TEST(LoopbackFilterTests, LoopbackAddressesStayOutWhenOthersRemain) {
    const std::vector<LoopbackCase> cases{
        {"beside a LAN address",
         {"127.0.0.1:5000", "[::1]:5000", "192.168.1.5:5000"},
         {"192.168.1.5:5000"}},
        {"anywhere in 127/8", {"127.0.0.2:5000", "[2001:db8::7]:5000"}, {"[2001:db8::7]:5000"}},
        {"mapped into IPv6", {"[::ffff:127.0.0.1]:5000", "10.0.0.2:5000"}, {"10.0.0.2:5000"}},
        {"nothing but loopback: both ends on this machine",
         {"127.0.0.1:5000", "[::1]:5000"},
         {"127.0.0.1:5000", "[::1]:5000"}},
        {"no loopback at all",
         {"10.0.0.2:5000", "192.0.2.18:6000"},
         {"10.0.0.2:5000", "192.0.2.18:6000"}},
        {"no address", {}, {}},
    };
    const auto id = P2P::SecretKey::generate().publicKey();
    for (const auto& c : cases) {
        const auto address =
            P2P::EndpointAddress::fromTexts(id, std::nullopt, c.direct, std::nullopt);
        EXPECT_EQ(filterLoopbackAddresses(address).directAddressTexts(), c.published) << c.name;
    }
}

// The host's UDP port stays bound until stop completes, so binding the same port succeeds only
// afterwards.
TEST_F(ChatHostTests, StopReturnsOnceTheEndpointIsClosed) {
    const auto port =
        P2P::EndpointTicket::parse(host->ticket()).address().directAddresses.at(0).port();
    // Tries to bind an IPv4 UDP socket to the wildcard address on that port, and any error counts
    // as taken. The socket closes when the lambda returns, so each probe leaves the port as it
    // found it.
    auto portIsFree = [port] {
        asio::io_context io;
        asio::ip::udp::socket socket(io);
        std::error_code error;
        socket.open(asio::ip::udp::v4(), error);
        socket.bind({asio::ip::address_v4::any(), port}, error);
        return !error;
    };
    ASSERT_FALSE(portIsFree()) << "the host holds its port";
    loop.run(host->stop());
    EXPECT_TRUE(portIsFree());
}

// A 32-byte key is accepted, and start prints a line naming the relay (nil here) and then the
// direct addresses. A 5-byte key makes start throw TransportError, and that host then has no
// ticket.
TEST(ChatHostStartTests, PrintsTheStartLineAndRefusesABadKey) {
    TestSupport::EventLoopThread loop{TestSupport::LeftoverWork::finish};
    auto backend = std::make_shared<ScriptedChatBackend>();
    auto host = IrohChatHost::create(Platform::Bytes(32, 7), backend, {}, true);
    // Capturing only around start keeps other output out of the comparison.
    testing::internal::CaptureStdout();
    loop.run(host->start());
    auto output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(output.starts_with("[iroh-host] relay=nil direct=")) << output;
    loop.run(host->stop());

    auto badKey = IrohChatHost::create(Platform::Bytes(5, 7), backend, {}, true);
    EXPECT_THROW(loop.run(badKey->start()), P2P::TransportError);
    EXPECT_THROW((void)badKey->ticket(), TunnelError);
}

} // namespace
