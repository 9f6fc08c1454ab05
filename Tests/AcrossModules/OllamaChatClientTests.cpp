/*
 * Tests the chat client's model listing, capability and detail queries and streamed chat against
 * an in-process fake model server. Each parameterized test runs twice: once straight to the server
 * and once through the authenticating proxy. The fixture sets the server's reply for a path,
 * builds a fresh client for the chosen route and runs the client's awaitables to completion on an
 * event-loop thread. It then checks either the client's results or the requests the server
 * recorded. readChat drains a delta stream into a ChatOutcome, and clientError and failure turn
 * thrown exceptions into an optional OllamaClientError that tests compare for equality.
 */
#include "Fixtures/FakeModelServer.hpp"
#include "MacHostCore/Proxy/AuthProxy.hpp"
#include "Platform/HttpClient.hpp"
#include "Shared/OllamaChatClient.hpp"
#include "Support/EventLoopThread.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Fixtures::FakeModelServer;
using Fixtures::FakeReply;
using Shared::ChatDelta;
using Shared::ChatMessage;
using Shared::ChatOptions;
using Shared::GenerationStats;
using Shared::OllamaClientError;

// Given to every client the fixture builds and also as the last argument of the proxy
// configuration, so both routes use the same client setup.
constexpr const char* firstPartyKey = "first-party-key";

// SetUp reads this to decide whether a proxy is started in front of the fake server.
enum class Route { direct, throughProxy };

// Deltas in arrival order up to the point of failure; error stays null when the stream ended
// without throwing.
struct ChatOutcome {
    std::vector<ChatDelta> deltas;
    std::exception_ptr error;
};

// The loop ends when next() yields an empty optional. Any exception, including one from the very
// first next(), is stored rather than rethrown, so deltas received before a failure can still be
// compared.
asio::awaitable<ChatOutcome> readChat(Shared::ChatDeltaStream stream) {
    ChatOutcome outcome;
    try {
        while (auto delta = co_await stream.next()) {
            outcome.deltas.push_back(std::move(*delta));
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

// Gives back the error only when it is an OllamaClientError; a null pointer or any other exception
// type gives nullopt, so a transport error compares unequal to every expected client error.
std::optional<OllamaClientError> clientError(std::exception_ptr error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const OllamaClientError& failure) {
        return failure;
    } catch (...) {
    }
    return std::nullopt;
}

const std::vector<ChatMessage> hello{{.role = ChatMessage::Role::user, .content = "Hello?"}};

// The client against the fake model server, straight or through the authenticating proxy with
// the first-party key.
class OllamaChatClientTest : public ::testing::TestWithParam<Route> {
protected:
    // The proxy listens on port 0 and forwards to the fake server's port; port() later reads back
    // the bound port. In the direct route proxy stays null, and baseURL and the Authorization
    // checks use that to tell the routes apart.
    void SetUp() override {
        if (GetParam() == Route::throughProxy) {
            proxy = std::make_unique<MacHostCore::AuthProxy>(MacHostCore::AuthProxyConfiguration(
                "127.0.0.1", 0, "127.0.0.1", server.port(), "user-key", 60, firstPartyKey));
            proxy->start();
        }
    }

    // Picks the proxy's address when a proxy runs, otherwise the server's own.
    std::string baseURL() const {
        return proxy ? "http://127.0.0.1:" + std::to_string(proxy->port()) : server.baseUrl();
    }

    // Builds a new client on each call, sharing the one session and the loop's executor; tests
    // call it repeatedly.
    Shared::OllamaChatClient client() {
        return Shared::OllamaChatClient({baseURL(), firstPartyKey}, session, loop.executor());
    }

    // The reply is set before the request is made because the server looks up a path's reply only
    // when the request arrives.
    ChatOutcome chat(const FakeReply& reply, ChatOptions options = {}) {
        server.setReply("/api/chat", reply);
        return loop.run(readChat(client().streamChat("llama3.2", hello, options)));
    }

    // Runs the task to completion; nullopt both when it succeeds and when it throws something
    // other than an OllamaClientError.
    template <typename T>
    std::optional<OllamaClientError> failure(asio::awaitable<T> task) {
        try {
            loop.run(std::move(task));
        } catch (...) {
            return clientError(std::current_exception());
        }
        return std::nullopt;
    }

    FakeModelServer server;
    std::unique_ptr<MacHostCore::AuthProxy> proxy;
    std::shared_ptr<Platform::HttpClient> session = std::make_shared<Platform::HttpClient>();
    TestSupport::EventLoopThread loop;
};

// The name generator gives the suffixes "Direct" and "ThroughProxy" to the two instantiations.
INSTANTIATE_TEST_SUITE_P(Routes, OllamaChatClientTest,
                         ::testing::Values(Route::direct, Route::throughProxy),
                         [](const auto& parameter) {
                             return parameter.param == Route::direct ? "Direct" : "ThroughProxy";
                         });

TEST_P(OllamaChatClientTest, ListsModelsInTheServersOrder) {
    // The duplicate "b" checks that the client keeps both duplicates and the server's order.
    server.setReply("/api/tags", FakeReply::tags({"b", "a", "b"}));
    EXPECT_EQ(loop.run(client().listModels()), (std::vector<std::string>{"b", "a", "b"}));
    // Index 0 is the first request this server recorded since it was created.
    const auto seen = server.waitForRequest(0);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, "GET");
    EXPECT_EQ(seen->target, "/api/tags");
    EXPECT_EQ(seen->header("Content-Type"), "application/json");
    EXPECT_TRUE(seen->body.empty());
    // The proxy takes the key off before the model server sees the request.
    EXPECT_EQ(seen->header("Authorization"),
              proxy ? std::nullopt : std::optional<std::string>("Bearer first-party-key"));

    // An empty model list is a valid answer, not an error.
    server.setReply("/api/tags", FakeReply::json(R"({"models":[]})"));
    EXPECT_TRUE(loop.run(client().listModels()).empty());
    // A missing list, an entry with only a "model" field and unparsable text all count as invalid
    // responses.
    for (std::string bad : {"{}", R"({"models":[{"model":"x"}]})", "not json"}) {
        server.setReply("/api/tags", FakeReply::json(bad));
        EXPECT_EQ(failure(client().listModels()), OllamaClientError::invalidResponse()) << bad;
    }
    // The expected error has status 404 and an empty body text, although the reply carried a JSON
    // body.
    server.setReply("/api/tags", FakeReply::json(R"({"error":"gone"})", 404));
    EXPECT_EQ(failure(client().listModels()), OllamaClientError::httpStatus(404, ""));
}

// Duplicate capabilities collapse into the set. Malformed or wrongly typed answers give an empty
// set instead of an error, while an HTTP 500 still fails.
TEST_P(OllamaChatClientTest, AsksForCapabilitiesAndToleratesOddAnswers) {
    server.setReply("/api/show",
                    FakeReply::json(R"({"capabilities":["vision","completion","vision"]})"));
    EXPECT_EQ(loop.run(client().capabilities("llava")),
              (std::set<std::string>{"completion", "vision"}));
    const auto seen = server.waitForRequest(0);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, "POST");
    EXPECT_EQ(seen->target, "/api/show");
    EXPECT_EQ(nlohmann::json::parse(seen->body), nlohmann::json({{"model", "llava"}}));

    for (std::string odd : {"{}", "not json", R"({"capabilities":"vision"})"}) {
        server.setReply("/api/show", FakeReply::json(odd));
        EXPECT_TRUE(loop.run(client().capabilities("m")).empty()) << odd;
    }
    server.setReply("/api/show", FakeReply::json("boom", 500));
    EXPECT_EQ(failure(client().capabilities("m")), OllamaClientError::httpStatus(500, ""));
}

// The first reply fills every field. The later ones show that wrongly typed or unmatched fields
// stay at their defaults and that an unparsable body still gives a detail with only the name.
TEST_P(OllamaChatClientTest, ReadsModelDetailFromTheShowAnswer) {
    server.setReply("/api/show",
                    FakeReply::show({"completion", "tools"}, "llama", "3.2B", "Q4_K_M", 8192));
    EXPECT_EQ(loop.run(client().modelDetail("llama3.2")),
              (Shared::ModelDetail{.name = "llama3.2",
                                   .capabilities = {"completion", "tools"},
                                   .family = "llama",
                                   .parameterSize = "3.2B",
                                   .quantization = "Q4_K_M",
                                   .contextLength = 8192}));

    // parameter_size is a number here and the context length is a string under a key not prefixed
    // by the family, so the test expects only name and family to be set.
    server.setReply("/api/show",
                    FakeReply::json(R"({"details":{"family":"qwen","parameter_size":7},)"
                                    R"("model_info":{"a.context_length":"8192","b":1}})"));
    EXPECT_EQ(loop.run(client().modelDetail("q")),
              (Shared::ModelDetail{.name = "q", .family = "qwen"}));
    server.setReply("/api/show", FakeReply::json("not json"));
    EXPECT_EQ(loop.run(client().modelDetail("q")), (Shared::ModelDetail{.name = "q"}));
    server.setReply("/api/show", FakeReply::json("{}", 404));
    // Unlike an unparsable body, an error status makes modelDetail fail.
    EXPECT_EQ(failure(client().modelDetail("q")), OllamaClientError::httpStatus(404, ""));
}

TEST_P(OllamaChatClientTest, SendsTheChatRequestTheModelServerExpects) {
    struct Case {
        ChatOptions options;
        nlohmann::json expected; // besides model, messages and stream
    };
    const std::vector<Case> cases{
        {ChatOptions{}, nlohmann::json::object()},
        {ChatOptions{.think = true}, {{"think", true}}},
        {ChatOptions{.seed = 42}, {{"options", {{"seed", 42}}}}},
        {ChatOptions{.temperature = 0.5,
                     .contextSize = 4096,
                     .seed = 1,
                     .topK = 40,
                     .topP = 0.9,
                     .repeatPenalty = 1.1,
                     .think = false},
         {{"think", false},
          {"options",
           {{"temperature", 0.5},
            {"num_ctx", 4096},
            {"seed", 1},
            {"top_k", 40},
            {"top_p", 0.9},
            {"repeat_penalty", 1.1}}}}},
    };
    // The system message's thinking and model fields must not reach the request body, and images
    // appear only on the message that has them.
    const std::vector<ChatMessage> messages{
        {.role = ChatMessage::Role::system, .content = "Be brief.", .thinking = "x", .model = "m"},
        {.role = ChatMessage::Role::user, .content = "What is this?", .images = {"aW1n"}}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A reply holding only the done line lets each stream end at once.
        server.setReply("/api/chat", FakeReply::ndjson({Fixtures::chatDoneLine()}));
        loop.run(readChat(client().streamChat("llama3.2", messages, cases[i].options)));
        // The server keeps every request of the loop, so round i reads the i-th recorded request.
        const auto seen = server.waitForRequest(i);
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->method, "POST");
        EXPECT_EQ(seen->target, "/api/chat");
        EXPECT_EQ(seen->header("Content-Type"), "application/json");
        auto expected = nlohmann::json{
            {"model", "llama3.2"},
            {"messages",
             {{{"role", "system"}, {"content", "Be brief."}},
              {{"role", "user"}, {"content", "What is this?"}, {"images", {"aW1n"}}}}},
            {"stream", true}};
        // update merges the case's top-level keys into the base. For example, case 2 adds
        // "options": {"seed": 42}; case 0 adds nothing, so unset options produce no "think" or
        // "options" keys.
        expected.update(cases[i].expected);
        EXPECT_EQ(nlohmann::json::parse(seen->body), expected) << "case " << i;
    }
}

// A line with both content and thinking yields its thinking delta before its token. Lines with no
// "done" member, a non-string content or a JSON array are skipped. Nothing after the done line is
// read, not even the invalid JSON.
TEST_P(OllamaChatClientTest, StreamsDeltasInOrderAndPassesOverJsonThatIsNoChunk) {
    const auto outcome = chat(FakeReply::ndjson({
        Fixtures::chatLine("", "Let me think."),
        Fixtures::chatLine("Hello", "Almost."),
        R"({"status":"no done member"})",
        R"({"message":{"content":5},"done":false})",
        "[1,2]",
        Fixtures::chatLine(", world."),
        Fixtures::chatDoneLine(12, 240'000'000, 400'000'000),
        Fixtures::chatLine("never read"),
        "not json, never read",
    }));
    EXPECT_EQ(outcome.error, nullptr);
    EXPECT_EQ(outcome.deltas,
              (std::vector<ChatDelta>{
                  ChatDelta::thinking("Let me think."), ChatDelta::thinking("Almost."),
                  ChatDelta::token("Hello"), ChatDelta::token(", world."),
                  ChatDelta::done(GenerationStats{12, 240'000'000, 400'000'000})}));
}

TEST_P(OllamaChatClientTest, FinishesAtTheDoneLineHoweverTheLinesAreBroken) {
    // The done line lacks eval_duration, so the test expects a done delta without stats, and the
    // "{}" after it is never read.
    auto missingCount = chat(FakeReply::ndjson(
        {Fixtures::chatLine("a"), Fixtures::chatDoneLine(12, std::nullopt, 400), "{}"}));
    EXPECT_EQ(missingCount.deltas,
              (std::vector<ChatDelta>{ChatDelta::token("a"), ChatDelta::done()}));
    EXPECT_EQ(missingCount.error, nullptr);

    // Lines split by CR, CRLF and LF alike, the done line without a break at all.
    auto reply =
        FakeReply::json(Fixtures::chatLine("a") + "\r" + Fixtures::chatLine("b") + "\r\n\r\n" +
                        Fixtures::chatLine("c") + "\n" + Fixtures::chatDoneLine(1, 2, 3));
    // The reply is plain JSON with no final newline, so the done line ends only with the body.
    auto broken = chat(reply);
    EXPECT_EQ(broken.deltas,
              (std::vector<ChatDelta>{ChatDelta::token("a"), ChatDelta::token("b"),
                                      ChatDelta::token("c"),
                                      ChatDelta::done(GenerationStats{1, 2, 3})}));
    EXPECT_EQ(broken.error, nullptr);
}

// Random bytes with line breaks among them, as a broken server or a wrong port would send.
std::string noise(std::size_t size) {
    std::string bytes(size, '\0');
    // The fixed seed makes every run send the same bytes.
    std::uint32_t state = 2463534242U;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Each step keeps only the low byte of the shift generator's state.
        byte = static_cast<char>(state);
    }
    return bytes;
}

// Each case feeds one malformed answer and compares the deltas delivered before the failure with
// the error that ends the stream. An error line from the model server becomes an incomplete answer
// carrying its message, and the done line after it is not read. Endless lines and deep nesting
// must end as invalid responses instead of growing or recursing without bound.
TEST_P(OllamaChatClientTest, AnAnswerThatIsNotWholeOrNotTheModelServersLinesFails) {
    const std::string endedEarly = "the answer ended before its done line";
    struct Case {
        const char* name;
        FakeReply reply;
        std::vector<ChatDelta> deltas;
        OllamaClientError error;
    };
    // Chunked framing with repeatParts sends the 64 KiB of 'x' again and again with no line break,
    // so only a bound on line length ends the read.
    auto endlessLine = FakeReply::text(std::string(64 * 1024, 'x'), 200);
    endlessLine.framing = FakeReply::Framing::chunked;
    endlessLine.repeatParts = true;
    const std::vector<Case> cases{
        {"no done line",
         FakeReply::ndjson({Fixtures::chatLine("a"), Fixtures::chatLine("b")}),
         {ChatDelta::token("a"), ChatDelta::token("b")},
         OllamaClientError::incompleteAnswer(endedEarly)},
        {"an empty answer", FakeReply::json(""), {}, OllamaClientError::incompleteAnswer(endedEarly)},
        {"only lines that are no chunk",
         FakeReply::ndjson({R"({"status":"pulling"})", "{}"}),
         {},
         OllamaClientError::incompleteAnswer(endedEarly)},
        {"the model server's error line",
         FakeReply::ndjson({Fixtures::chatLine("a"), R"({"error":"model runner stopped"})",
                            Fixtures::chatDoneLine()}),
         {ChatDelta::token("a")},
         OllamaClientError::incompleteAnswer("model runner stopped")},
        {"a megabyte of noise", FakeReply::json(noise(1 << 20)), {},
         OllamaClientError::invalidResponse()},
        {"a line that is not JSON after tokens",
         FakeReply::ndjson({Fixtures::chatLine("a"), "<html>", Fixtures::chatDoneLine()}),
         {ChatDelta::token("a")},
         OllamaClientError::invalidResponse()},
        {"one endless line", endlessLine, {}, OllamaClientError::invalidResponse()},
        {"brackets nested a million deep",
         FakeReply::json(std::string(1'000'000, '[')),
         {},
         OllamaClientError::invalidResponse()},
    };
    // Every case goes through the same fixture server, replacing the /api/chat reply each time.
    for (const auto& c : cases) {
        const auto outcome = chat(c.reply);
        EXPECT_EQ(outcome.deltas, c.deltas) << c.name;
        EXPECT_EQ(clientError(outcome.error), c.error) << c.name;
    }
}

TEST_P(OllamaChatClientTest, ErrorAnswersCarryTheStartOfTheirBody) {
    // The trailing newline is not part of the body text the error carries.
    EXPECT_EQ(clientError(chat(FakeReply::text("model \"x\" not found\n", 404)).error),
              OllamaClientError::httpStatus(404, "model \"x\" not found"));

    const std::string line(500, 'e');
    // Each line holds 500 characters. After the first the text holds 500, below 801; the second
    // brings it to 1000, so reading stops and the third is dropped. The lines are joined without a
    // separator.
    EXPECT_EQ(
        clientError(chat(FakeReply::text(line + "\n" + line + "\r\n" + line + "\n", 500)).error),
        OllamaClientError::httpStatus(500, line + line));

    // An endless body of short lines stops with the line that reaches 801 characters.
    auto endless = FakeReply::text("error error error\n", 500);
    endless.framing = FakeReply::Framing::chunked;
    endless.repeatParts = true;
    std::string expected;
    // Each piece is 17 characters, so 48 pieces give 816, the first length of at least 801.
    while (expected.size() < 801) {
        expected += "error error error";
    }
    EXPECT_EQ(clientError(chat(endless).error), OllamaClientError::httpStatus(500, expected));

    // One endless line stops at the hard bound.
    auto endlessLine = FakeReply::text(std::string(4096, 'x'), 500);
    endlessLine.framing = FakeReply::Framing::chunked;
    endlessLine.repeatParts = true;
    const auto cut = clientError(chat(endlessLine).error);
    ASSERT_TRUE(cut);
    // A body with no line break is cut at exactly maxErrorLineLength characters.
    EXPECT_EQ(cut->body(), std::string(Shared::OllamaChatClient::maxErrorLineLength, 'x'));
}

// The first two deltas must arrive while the server still holds back the done line, which shows
// the client hands on lines as they come instead of waiting for the whole body.
TEST_P(OllamaChatClientTest, FirstDeltaArrivesBeforeTheServerSendsItsLastLine) {
    auto reply = FakeReply::ndjson(
        {Fixtures::chatLine("Hel"), Fixtures::chatLine("lo"), Fixtures::chatDoneLine()});
    reply.pauseBeforePart = 2; // the done line waits for resume()
    server.setReply("/api/chat", reply);
    auto stream = client().streamChat("llama3.2", hello);
    EXPECT_EQ(loop.run(stream.next()), ChatDelta::token("Hel"));
    EXPECT_EQ(loop.run(stream.next()), ChatDelta::token("lo"));
    server.resume();
    EXPECT_EQ(loop.run(stream.next()),
              ChatDelta::done(GenerationStats{12, 240'000'000, 400'000'000}));
    // After the done delta the stream yields nullopt.
    EXPECT_EQ(loop.run(stream.next()), std::nullopt);
}

TEST_P(OllamaChatClientTest, TheFirstPartOfABurstReachesTheConsumerBeforeTheRestIsRead) {
    // Three parts in one write, as a fast model server sends them; the done line waits.
    auto reply = FakeReply::ndjson(
        {Fixtures::chatLine("a") + "\n" + Fixtures::chatLine("b") + "\n" + Fixtures::chatLine("c"),
         Fixtures::chatDoneLine()});
    // The three-line chunk goes out at once and the done line waits for resume().
    reply.pauseBeforePart = 1;
    server.setReply("/api/chat", reply);
    auto stream = client().streamChat("llama3.2", hello);
    // The three reads run in one coroutine on the loop, so the posted handler can run only when
    // the stream's reader yields between parts.
    loop.run([&]() -> asio::awaitable<void> {
        EXPECT_EQ(co_await stream.next(), ChatDelta::token("a"));
        // Queued behind the reader: it runs before the second part only if the first one
        // was handed on before the rest of the burst was taken in.
        bool queuedRan = false;
        asio::post(co_await asio::this_coro::executor, [&queuedRan] { queuedRan = true; });
        EXPECT_EQ(co_await stream.next(), ChatDelta::token("b"));
        EXPECT_TRUE(queuedRan) << "the whole burst was taken in before its first part went on";
        EXPECT_EQ(co_await stream.next(), ChatDelta::token("c"));
    }());
    server.resume();
    // Only the done delta remains once the server resumes.
    EXPECT_EQ(loop.run(readChat(std::move(stream))).deltas.size(), 1U); // done
}

// (Through the proxy the model server never sees this: the proxy reads an answer to its end.)
TEST(OllamaChatClient, AConsumerThatStopsEarlyCancelsTheRequest) {
    FakeModelServer server;
    auto session = std::make_shared<Platform::HttpClient>();
    TestSupport::EventLoopThread loop;
    auto reply = FakeReply::ndjson({Fixtures::chatLine("Hel"), Fixtures::chatDoneLine()});
    // The pause keeps the answer open, so dropping the stream is the only thing that can end it.
    reply.pauseBeforePart = 1;
    server.setReply("/api/chat", reply);
    // No key is given because the request goes straight to the server.
    Shared::OllamaChatClient client({server.baseUrl(), std::nullopt}, session, loop.executor());
    {
        // The stream is destroyed at the closing brace while the server is still answering.
        auto stream = client.streamChat("llama3.2", hello);
        EXPECT_EQ(loop.run(stream.next()), ChatDelta::token("Hel"));
    }
    // The server counts an answer as cancelled when the client leaves while it is answering.
    EXPECT_TRUE(server.waitForCancelledAnswers(1));
}

TEST(OllamaChatClient, SendsTheApiKeyOnlyWhenItHasOne) {
    FakeModelServer server;
    auto session = std::make_shared<Platform::HttpClient>();
    TestSupport::EventLoopThread loop;
    // An empty key still sends one header, "Bearer " with nothing after it; only a missing key
    // sends none.
    const std::vector<std::optional<std::string>> keys{std::nullopt, "", "k"};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // The base URL ends in "/" on purpose, to check the joined target.
        Shared::OllamaChatClient client({server.baseUrl() + "/", keys[i]}, session,
                                        loop.executor());
        loop.run(client.listModels());
        const auto seen = server.waitForRequest(i);
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->target, "/api/tags"); // a base URL with "/" gets no second one
        if (keys[i]) {
            ASSERT_EQ(seen->headerCount("Authorization"), 1U);
            EXPECT_EQ(seen->header("Authorization"), "Bearer " + *keys[i]);
        } else {
            EXPECT_EQ(seen->headerCount("Authorization"), 0U);
        }
    }
}

TEST(OllamaChatClient, AnUnreachableServerEndsTheStreamWithTheTransportError) {
    auto session = std::make_shared<Platform::HttpClient>();
    TestSupport::EventLoopThread loop;
    // The server is created and destroyed inside the block, so the URL names a port whose listener
    // has already closed.
    std::string baseURL;
    {
        FakeModelServer gone;
        baseURL = gone.baseUrl();
    }
    Shared::OllamaChatClient client({baseURL, std::nullopt}, session, loop.executor());
    const auto outcome = loop.run(readChat(client.streamChat("m", hello)));
    EXPECT_TRUE(outcome.deltas.empty());
    // An error of any other type escapes this catch and fails the test.
    try {
        std::rethrow_exception(outcome.error);
    } catch (const Platform::HttpError& error) {
        EXPECT_EQ(error.kind(), Platform::HttpError::Kind::cannotConnect);
    }
}

} // namespace
