/*
 * Drives a started IrohChatHost end to end from a second endpoint on this machine: each test dials
 * the host's ticket, writes a request as one bidirectional stream and decodes the frames that come
 * back into TunnelResponseChunk values. A scripted backend decides what the host relays, so tests
 * can set a model list, a failure or a held chat, then check the chunks, how the stream ended and
 * the client counts the host reports. The fixture starts the host in SetUp and stops it in
 * TearDown on an event-loop thread. loop.run blocks the test thread until each coroutine is done,
 * which is what lets lambdas capture locals by reference.
 */
#include "P2P/Address/EndpointTicket.hpp"
#include "P2P/Identity/SecretKey.hpp"
#include "Platform/JsonCoding.hpp"
#include "RelayCore/Host/IrohChatHost.hpp"
#include "RelayCore/Transport/IrohTransport.hpp"
#include "RelayCore/Transport/TunnelError.hpp"
#include "Shared/Crypto/FrameDecoder.hpp"
#include "Shared/OllamaClientError.hpp"
#include "Support/EventLoopThread.hpp"
#include "Support/TemporaryDefaults.hpp"
#include "TestSupport/ScriptedChatBackend.hpp"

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
    // Holds only frames the decoder completed; a partial frame at the end of the stream is not
    // recorded.
    std::vector<TunnelResponseChunk> chunks;
    // Counts every byte read, including bytes of any frame left incomplete.
    std::size_t bytes = 0;
    bool finished = false; // a clean end of the stream (not a reset or a lost connection)
};

// Reads one request stream's answer to its end.
asio::awaitable<Answer> readAnswer(P2P::RecvStream& recv) {
    Answer answer;
    try {
        Shared::FrameDecoder decoder;
        // read yields an empty optional at the clean end of the stream, which ends the loop; at
        // most 64 KiB is taken per read.
        while (auto piece = co_await recv.read(65'536)) {
            answer.bytes += piece->size();
            // push keeps a partial frame for the next piece and yields only payloads completed so
            // far, so a frame split across reads is decoded once.
            for (const auto& payload : decoder.push(*piece)) {
                answer.chunks.push_back(Platform::decodeJson<TunnelResponseChunk>(payload));
            }
        }
        // Reached only when the loop ends without throwing; a TransportError skips it, and the
        // chunks gathered before the reset are still returned.
        answer.finished = true;
    } catch (const P2P::TransportError&) {
        // reset or lost: not finished
    }
    co_return answer;
}

// A phone's endpoint: the chat protocol, direct paths only (no relay).
P2P::EndpointOptions phoneOptions() {
    P2P::EndpointOptions options;
    options.protocols = {IrohTransport::alpnText()};
    // With no relay, a phone reaches the host only through the direct addresses in the ticket.
    options.relayMode = P2P::RelayMode::disabled();
    return options;
}

// Values in the order they came, from any thread.
template <typename Value>
class ArrivalLog {
public:
    explicit ArrivalLog(std::chrono::seconds patience) : patience_(patience) {}

    void add(Value value) {
        {
            std::lock_guard lock(mutex_);
            values_.push_back(std::move(value));
        }
        // Notifies after the lock is released, so a woken waiter can take the lock at once.
        changed_.notify_all();
    }

    // The values once there are `count` of them (the log's patience at most).
    std::vector<Value> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        // wait_for also returns on timeout, so the result can hold fewer than count values, or
        // more if extra ones arrived; callers compare the whole vector or check its size.
        changed_.wait_for(lock, patience_, [&] { return values_.size() >= count; });
        return values_;
    }

private:
    std::chrono::seconds patience_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Value> values_;
};

class ChatHostTests : public ::testing::Test {
protected:
    // The client-count values in the order the host reported them; outlives the loop, whose
    // closing connections still report.
    ArrivalLog<std::int64_t> counts{std::chrono::seconds(10)};
    // Declared before host, which reads *settings when it is built; members are initialised in
    // declaration order.
    PlatformTests::TemporaryDefaults settings;
    TestSupport::EventLoopThread loop{TestSupport::LeftoverWork::finish};
    std::shared_ptr<ScriptedChatBackend> backend = std::make_shared<ScriptedChatBackend>();
    // No key, so the host makes its own; no own relays and local-only set, so it starts with no
    // relay.
    std::shared_ptr<IrohChatHost> host =
        IrohChatHost::create(std::nullopt, backend, {}, true, *settings);
    // One endpoint dials every connect(), so all connections of a test come from the same peer.
    P2P::Endpoint dialler = P2P::Endpoint::bind(phoneOptions());

    void SetUp() override {
        // Set before start so that the count for the first connection is not missed.
        host->onClientCountChanged = [this](std::int64_t count) { counts.add(count); };
        loop.run(host->start());
    }

    void TearDown() override { loop.run(host->stop()); }

    P2P::Connection connect() {
        auto address = P2P::EndpointTicket::parse(host->ticket()).address();
        // Blocks until the connection is up, so the host has its peer before the test goes on.
        return loop.run(dialler.connect(address, IrohTransport::alpnText()));
    }

    // Sends `request` as the whole of one stream and reads the answer to its end.
    Answer ask(P2P::Connection& connection, std::string request) {
        // The request is finished before the answer is read, so the host sees the whole request
        // and its end; the by-reference captures hold because loop.run waits for the coroutine.
        return loop.run([&]() -> asio::awaitable<Answer> {
            auto stream = co_await connection.openBi();
            co_await stream.send.writeAll(request);
            co_await stream.send.finish();
            co_return co_await readAnswer(stream.recv);
        }());
    }

    Answer ask(std::string request) {
        auto connection = connect();
        return ask(connection, std::move(request));
    }

    // Carries "options":{} because a chat request without it is refused with keyNotFound, as the
    // malformed-request test shows.
    static std::string chatRequest() {
        return R"({"type":"chat","model":"llama3.2:latest",)"
               R"("messages":[{"role":"user","content":"Hi"}],"options":{}})";
    }
};

TEST_F(ChatHostTests, OneShotRequestsAreAnsweredWithTheirChunkThenDone) {
    auto models = ask(R"({"type":"listModels"})");
    EXPECT_TRUE(models.finished);
    EXPECT_EQ(models.chunks, (std::vector<TunnelResponseChunk>{
                                 {TunnelResponseChunk::Models{{"llama3.2:latest", "qwen3:8b"}}},
                                 {TunnelResponseChunk::Done{}}}));

    // With no capability names scripted, the answer carries an empty Capabilities chunk.
    backend->capabilityNames.clear();
    auto capabilities = ask(R"({"type":"capabilities","model":"llama3.2:latest"})");
    EXPECT_TRUE(capabilities.finished);
    EXPECT_EQ(capabilities.chunks,
              (std::vector<TunnelResponseChunk>{{TunnelResponseChunk::Capabilities{}},
                                                {TunnelResponseChunk::Done{}}}));
}

TEST_F(ChatHostTests, ABackEndErrorBecomesOneFailureChunkNamingTheErrorsCase) {
    struct Case {
        std::exception_ptr failure;
        std::string text;
    };
    // A client error is written as its case with the status and the quoted, escaped body; any
    // other exception gives its what() text.
    const std::vector<Case> cases{
        {std::make_exception_ptr(
             OllamaClientError::httpStatus(429, R"({"error":"too many requests"})")),
         R"(httpStatus(429, body: "{\"error\":\"too many requests\"}"))"},
        {std::make_exception_ptr(OllamaClientError::invalidResponse()), "invalidResponse"},
        {std::make_exception_ptr(std::runtime_error("connection refused")), "connection refused"},
    };
    // One connection serves all cases, so a failure answer must leave the connection usable for
    // the next request.
    auto connection = connect();
    for (const auto& test : cases) {
        backend->failure = test.failure;
        auto answer = ask(connection, R"({"type":"listModels"})");
        EXPECT_TRUE(answer.finished);
        // A failure ends the stream cleanly with the Failure chunk alone; no Done follows it.
        EXPECT_EQ(answer.chunks,
                  (std::vector<TunnelResponseChunk>{{TunnelResponseChunk::Failure{test.text}}}));
    }
}

TEST_F(ChatHostTests, ChatDeltasBecomeFramesWithOneDoneCarryingTheLastStatistics) {
    const GenerationStats first{1, 2, 3};
    const GenerationStats last{12, 240'000'000, 400'000'000};
    struct Case {
        std::vector<ChatDelta> deltas;
        std::exception_ptr failure;
        std::vector<TunnelResponseChunk> expected;
    };
    // First case: the done(first) in mid-stream is dropped and the last done's statistics go in
    // the one Done. Second: a final done without statistics gives Done{}, although an earlier done
    // had some. Third: a backend that never sends done still yields a Done. Fourth: tokens already
    // sent stay, and the Failure takes the place of the Done.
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
        // Set on every case, so a nullptr clears the failure an earlier case left.
        backend->failure = test.failure;
        auto answer = ask(connection, chatRequest());
        EXPECT_TRUE(answer.finished);
        EXPECT_EQ(answer.chunks, test.expected);
    }
}

// Opens a stream, writes `request` in the background (the host may stop reading it) and
// reads the answer to its end.
asio::awaitable<Answer> askOn(P2P::Connection connection, std::string request, bool finish) {
    auto stream = co_await connection.openBi();
    // The writer runs on its own so reading starts at once; with the write awaited inline, the
    // answer would not be read until the whole body had been accepted.
    asio::co_spawn(
        co_await asio::this_coro::executor,
        [](P2P::SendStream send, std::string body, bool end) -> asio::awaitable<void> {
            try {
                co_await send.writeAll(body);
                // With end false the request stays open, which the limit test uses to keep its
                // bytes held by the host.
                if (end) {
                    co_await send.finish();
                }
            } catch (const P2P::TransportError&) {
                // The host stopped reading.
            }
        }(stream.send, std::move(request), finish),
        asio::detached);
    co_return co_await readAnswer(stream.recv);
}

std::future<Answer> askInBackground(asio::any_io_executor executor, P2P::Connection connection,
                                    std::string request, bool finish = true) {
    // Takes the connection by value so each spawned request keeps its own handle; the future is
    // ready once the answer has been read to its end.
    return asio::co_spawn(executor, askOn(std::move(connection), std::move(request), finish),
                          asio::use_future);
}

TEST_F(ChatHostTests, ARequestThatIsNotOneIsAnsweredAtOnceWithWhatIsWrong) {
    const std::string notJson =
        "JSON decoding failed (dataCorrupted at <root>): The given data was not valid JSON.";
    // Plain text, the empty request and raw bytes all fail as invalid JSON; a type in the wrong
    // case or an unknown type is refused at type; a chat without options fails with keyNotFound; a
    // million opening brackets pass the 512-level nesting bound. The last request is 21 bytes of
    // valid JSON plus maxRequestBytes spaces, so it is 21 bytes past the limit that its failure
    // names.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"not json", notJson},
        {"", notJson},
        {std::string("\x00\xff\x13\x37\x80\x81", 6), notJson},
        {R"({"type":"ListModels"})",
         "JSON decoding failed (dataCorrupted at type): 未知请求类型 ListModels"},
        {R"({"type":"summarize","model":"m"})",
         "JSON decoding failed (dataCorrupted at type): 未知请求类型 summarize"},
        {R"({"type":"chat","model":"m","messages":[]})",
         "JSON decoding failed (keyNotFound at <root>): No value associated with key "
         "\"options\"."},
        {std::string(1'000'000, '['),
         "JSON decoding failed (dataCorrupted at <root>): The given data nests arrays and "
         "objects more than 512 levels deep."},
        // It would be answered but for the size limit.
        {R"({"type":"listModels"})" + std::string(IrohChatHost::maxRequestBytes, ' '),
         "requestTooLarge(limit: 33554432)"},
    };
    auto connection = connect();
    std::vector<std::future<Answer>> answers;
    for (const auto& [request, text] : cases) {
        // All requests go out together on one connection, so one bad request must not disturb the
        // others.
        answers.push_back(askInBackground(loop.executor(), connection, request));
    }
    for (std::size_t i = 0; i < answers.size(); ++i) {
        ASSERT_EQ(answers[i].wait_for(std::chrono::seconds(30)), std::future_status::ready)
            << cases[i].first.substr(0, 40);
        const auto answer = answers[i].get();
        EXPECT_TRUE(answer.finished) << cases[i].first.substr(0, 40);
        EXPECT_EQ(answer.chunks, (std::vector<TunnelResponseChunk>{
                                     {TunnelResponseChunk::Failure{cases[i].second}}}))
            << cases[i].first.substr(0, 40);
    }
    // The connection still serves a good request.
    EXPECT_EQ(ask(connection, R"({"type":"listModels"})").chunks.size(), 2u);
}

TEST_F(ChatHostTests, APhoneThatIsGoneEndsItsChatAtOnceWhileTheBackEndIsSilent) {
    enum class Leaving { dropsTheStream, stopsReading, closesTheConnection };
    for (const auto leaving :
         {Leaving::dropsTheStream, Leaving::stopsReading, Leaving::closesTheConnection}) {
        auto connection = connect();
        // held becomes ready once the backend holds the chat without answering, and cancelled once
        // that chat is cancelled.
        auto held = backend->holdNextChat();
        auto cancelled = backend->heldChatCancelled();
        // Kept in an optional so the first case can drop the stream with reset.
        std::optional<P2P::BiStream> stream = loop.run([&]() -> asio::awaitable<P2P::BiStream> {
            auto opened = co_await connection.openBi();
            co_await opened.send.writeAll(chatRequest());
            co_await opened.send.finish();
            co_return opened;
        }());
        // Waiting for the hold makes sure the chat has reached the backend before the phone
        // leaves.
        ASSERT_EQ(held.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        switch (leaving) {
        case Leaving::dropsTheStream:
            stream.reset();
            break;
        case Leaving::stopsReading:
            stream->recv.stopReading();
            break;
        case Leaving::closesTheConnection:
            connection.close();
            break;
        }
        // Each way of leaving must cancel the chat, although the silent backend never gives a
        // write that could fail; the cast labels the failing case.
        EXPECT_EQ(cancelled.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << static_cast<int>(leaving);
    }
}

TEST_F(ChatHostTests, AskingForMoreStreamsThanAreOpenAtOnceWaitsForOneToEnd) {
    // Thirty-two requests at once, each on a stream of its own: half of them wait for room.
    auto connection = connect();
    std::vector<std::future<Answer>> answers;
    for (int i = 0; i < 32; ++i) {
        // All 32 are spawned before any is waited on, so they compete for streams at the same
        // time.
        answers.push_back(askInBackground(loop.executor(), connection, R"({"type":"listModels"})"));
    }
    for (auto& answer : answers) {
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        // Two chunks: the Models chunk and Done.
        EXPECT_EQ(answer.get().chunks.size(), 2u);
    }
    // Room comes back as streams end, over the whole life of the connection.
    for (int i = 0; i < 300; ++i) {
        // Asked one at a time, 300 requests far outnumber the sixteen open together, so room must
        // come back each time a stream ends.
        ASSERT_EQ(ask(connection, R"({"type":"listModels"})").chunks.size(), 2u) << i;
    }
}

TEST(ChatHostLimitTests, UnfinishedRequestsAreRefusedPastTheirBoundAndFreedWhenThePhoneLeaves) {
    constexpr std::size_t kib = 1024;
    ArrivalLog<std::int64_t> counts{std::chrono::seconds(10)};
    PlatformTests::TemporaryDefaults settings;
    TestSupport::EventLoopThread loop{TestSupport::LeftoverWork::finish};
    // requestBytes bounds one request, connectionBytes one connection and hostBytes the whole
    // host; the last two are equal, so one connection can take all that the host may hold.
    auto host = IrohChatHost::create(
        std::nullopt, std::make_shared<ScriptedChatBackend>(), {}, true, *settings,
        ChatHostLimits{
            .requestBytes = 640 * kib, .connectionBytes = 1024 * kib, .hostBytes = 1024 * kib});
    host->onClientCountChanged = [&counts](std::int64_t count) { counts.add(count); };
    loop.run(host->start());
    // Every endpoint is kept so it lives as long as its connections, and is closed at the end.
    std::vector<P2P::Endpoint> phones;
    auto dial = [&] {
        phones.push_back(P2P::Endpoint::bind(phoneOptions()));
        auto address = P2P::EndpointTicket::parse(host->ticket()).address();
        return loop.run(phones.back().connect(address, IrohTransport::alpnText()));
    };

    // Eight requests of 200 KiB that never end: at most five fit, so at least three are
    // refused, each as soon as the host would hold more than it may.
    auto attacker = dial();
    ArrivalLog<Answer> log{std::chrono::seconds(30)};
    // Five 200 KiB requests hold 1000 KiB, under the 1024 KiB bound; a sixth would make 1200 KiB,
    // so it and any later one are refused with busy.
    for (int i = 0; i < 8; ++i) {
        asio::co_spawn(
            loop.executor(),
            [](P2P::Connection on, ArrivalLog<Answer>& into) -> asio::awaitable<void> {
                // Each answer is logged as it arrives, in whatever order the streams end.
                into.add(co_await askOn(std::move(on), std::string(200 * kib, ' '), false));
            }(attacker, log),
            asio::detached);
    }
    // Refusals come while their requests are still unfinished; waitFor may return more than three,
    // and every one returned must be a clean busy failure.
    const auto refusals = log.waitFor(3);
    ASSERT_GE(refusals.size(), 3u);
    for (const auto& refusal : refusals) {
        EXPECT_TRUE(refusal.finished);
        EXPECT_EQ(refusal.chunks,
                  (std::vector<TunnelResponseChunk>{{TunnelResponseChunk::Failure{"busy"}}}));
    }

    // What the phone held goes with it: a request that would not fit beside it is served.
    attacker.close();
    // Waiting for the count to fall to 0 makes sure the host has seen the first phone leave before
    // the next request.
    ASSERT_EQ(counts.waitFor(2), (std::vector<std::int64_t>{1, 0}));
    auto phone = dial();
    // 600 KiB plus 21 bytes is within the 640 KiB request bound but would not fit beside the 1000
    // KiB held before, so a served answer shows those bytes were freed.
    auto answer = askInBackground(loop.executor(), phone,
                                  R"({"type":"listModels"})" + std::string(600 * kib, ' '));
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(answer.get().chunks.size(), 2u);
    // Without a fixture, the test stops its host and closes every phone endpoint itself.
    loop.run(host->stop());
    for (auto& endpoint : phones) {
        loop.run(endpoint.closeAndWait());
    }
}

TEST_F(ChatHostTests, CountsPeersNotConnections) {
    // Both connections come from the one dialler endpoint, so each arrival reports one peer.
    auto first = connect();
    auto second = connect();
    EXPECT_EQ(counts.waitFor(2), (std::vector<std::int64_t>{1, 1}));
    // A live transport is reported while a peer is connected and none once the last has gone.
    EXPECT_TRUE(host->liveTransport().has_value());

    first.close();
    // Closing one of two connections from the same peer reports 1 again, not 0.
    EXPECT_EQ(counts.waitFor(3), (std::vector<std::int64_t>{1, 1, 1}));
    second.close();
    EXPECT_EQ(counts.waitFor(4), (std::vector<std::int64_t>{1, 1, 1, 0}));
    EXPECT_FALSE(host->liveTransport().has_value());
}

TEST_F(ChatHostTests, TicketAndIdNeedAStartedHost) {
    auto ticket = P2P::EndpointTicket::parse(host->ticket());
    EXPECT_EQ(ticket.address().id.toString(), host->endpointId());
    EXPECT_FALSE(host->homeRelay().has_value()); // local only: no relay

    loop.run(host->stop());
    // TearDown stops a third time, which this also allows.
    loop.run(host->stop()); // a second stop does nothing
    EXPECT_FALSE(host->homeRelay().has_value());
    // The unary plus turns each captureless lambda into a function pointer, so both have one type
    // in the initializer list.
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

TEST_F(ChatHostTests, TheTicketLeavesThisMachinesLoopbackOut) {
    // This machine has another address: a phone reading the ticket reaches it by that one.
    const auto address = P2P::EndpointTicket::parse(host->ticket()).address();
    const auto& direct = address.directAddresses;
    ASSERT_FALSE(direct.empty());
    // Counts the direct addresses that are loopback.
    const auto loopback = std::count_if(direct.begin(), direct.end(), [](const auto& endpoint) {
        return endpoint.address().is_loopback();
    });
    std::string texts;
    for (const auto& text : address.directAddressTexts()) {
        texts += text + " ";
    }
    // Passes when no direct address is loopback, or when all are, as on a machine with only
    // loopback; the joined texts show the addresses on failure.
    EXPECT_TRUE(loopback == 0 || loopback == static_cast<std::ptrdiff_t>(direct.size())) << texts;
}

TEST_F(ChatHostTests, StopReturnsOnceTheEndpointIsClosed) {
    // The port of the first direct address in the ticket, the UDP port the host is bound to.
    const auto port =
        P2P::EndpointTicket::parse(host->ticket()).address().directAddresses.at(0).port();
    // Binding that port with a fresh UDP socket fails while the host's socket holds it; the
    // error-code overloads keep the probe from throwing.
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

TEST(ChatHostStartTests, PrintsTheStartLineAndRefusesABadKey) {
    PlatformTests::TemporaryDefaults settings;
    TestSupport::EventLoopThread loop{TestSupport::LeftoverWork::finish};
    auto backend = std::make_shared<ScriptedChatBackend>();
    // An explicit 32-byte secret key, used in place of a generated one.
    auto host = IrohChatHost::create(Platform::Bytes(32, 7), backend, {}, true, *settings);
    // Stdout is captured around start so the line it prints can be checked.
    testing::internal::CaptureStdout();
    loop.run(host->start());
    auto output = testing::internal::GetCapturedStdout();
    // relay=nil because this host is local-only.
    EXPECT_TRUE(output.starts_with("[iroh-host] relay=nil direct=")) << output;
    loop.run(host->stop());

    // The 5-byte key is accepted by create and refused by start; a failed start keeps no endpoint,
    // so ticket throws.
    auto badKey = IrohChatHost::create(Platform::Bytes(5, 7), backend, {}, true, *settings);
    EXPECT_THROW(loop.run(badKey->start()), P2P::TransportError);
    EXPECT_THROW((void)badKey->ticket(), TunnelError);
}

} // namespace
