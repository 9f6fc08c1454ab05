/*
 * Tests the shared chat model values and the default behaviour of ChatStreaming. These cover
 * ChatMessage and ChatOptions JSON and equality, GenerationStats arithmetic, ChatDelta equality,
 * and the tokens adapter that reduces a delta stream to answer text. The run helpers drive an asio
 * io_context on the calling thread until one coroutine completes, so asynchronous members can be
 * checked as plain calls. The void overload first wraps its task in completion so that it can
 * share the templated path. CapabilitiesOnly overrides only the members it must, so the defaults
 * inherited from ChatStreaming can be observed.
 */
#include "Shared/Chat/ChatStreaming.hpp"
#include "Shared/Chat/GenerationStats.hpp"
#include "Shared/ChatMessage.hpp"

#include <asio.hpp>
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Shared::ChatDelta;
using Shared::ChatMessage;
using Shared::ChatOptions;
using Shared::GenerationStats;

// Runs the loop on this thread until `task` is done (other tasks may still be waiting).
template <typename T>
T run(asio::io_context& context, asio::awaitable<T> task) {
    std::optional<T> result;
    std::exception_ptr failure;
    bool done = false;
    asio::co_spawn(context, std::move(task), [&](std::exception_ptr error, T value) {
        failure = error;
        result.emplace(std::move(value));
        done = true;
    });
    // A context that ran out of work earlier stays stopped; without restart, run_one would return
    // at once and the loop below would spin forever.
    context.restart();
    while (!done) {
        // run_one is used rather than run, so the loop stops as soon as this task completes and
        // leaves other queued handlers for a later call.
        context.run_one();
    }
    if (failure) {
        // Rethrows the coroutine's own exception, so EXPECT_THROW at the call site sees its
        // original type.
        std::rethrow_exception(failure);
    }
    return std::move(*result);
}

// Gives a void task a value so that the templated run can store and return a result for it.
asio::awaitable<bool> completion(asio::awaitable<void> task) {
    co_await std::move(task);
    co_return true;
}

void run(asio::io_context& context, asio::awaitable<void> task) {
    run(context, completion(std::move(task)));
}

// Encoding omits empty images, absent optional fields and the id, and writes createdAt as seconds.
// Decoding accepts keys in any order and ignores the id it is given.
TEST(ChatMessage, JsonLeavesOutEmptyImagesAndAbsentFieldsAndNeverTheId) {
    const ChatMessage plain{
        .role = ChatMessage::Role::user, .content = "hi", .createdAt = Platform::Date(700000000.5)};
    EXPECT_EQ(Platform::encodeJson(plain),
              R"({"role":"user","content":"hi","createdAt":700000000.5})");
    const ChatMessage full{.role = ChatMessage::Role::assistant,
                           .content = "a",
                           .images = {"aW1n"},
                           .thinking = "t",
                           .createdAt = Platform::Date(-2),
                           .model = "m"};
    // Whole-second dates are written with a fraction, so -2 encodes as -2.0.
    EXPECT_EQ(Platform::encodeJson(full),
              R"({"role":"assistant","content":"a","images":["aW1n"],"thinking":"t",)"
              R"("createdAt":-2.0,"model":"m"})");

    const auto decoded = Platform::decodeJson<ChatMessage>(
        R"({"model":"m","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","createdAt":-2,)"
        R"("thinking":"t","images":["aW1n"],"content":"a","role":"assistant"})");
    EXPECT_EQ(decoded, full);
    EXPECT_EQ(decoded.thinking, "t");
    EXPECT_EQ(decoded.model, "m");
    EXPECT_EQ(decoded.createdAt, Platform::Date(-2));
    // The supplied id is dropped, and decoding assigns one of its own.
    EXPECT_NE(decoded.id.uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}

TEST(ChatMessage, DecodingFillsDefaultsWithFreshIdsAndTheCurrentTime) {
    const auto before = Platform::Date::now();
    const std::string json = R"({"role":"system","content":"x"})";
    const auto first = Platform::decodeJson<ChatMessage>(json);
    const auto second = Platform::decodeJson<ChatMessage>(json);
    EXPECT_TRUE(first.images.empty());
    EXPECT_EQ(first.thinking, std::nullopt);
    // A missing createdAt becomes the time of decoding, which must fall between the two calls to
    // now.
    EXPECT_GE(first.createdAt, before);
    EXPECT_LE(first.createdAt, Platform::Date::now());
    // The two decodes get different ids yet still compare equal, because equality does not look at
    // the id.
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first, second);
}

TEST(ChatMessage, EqualityComparesRoleContentAndImagesOnly) {
    const ChatMessage base{.role = ChatMessage::Role::user, .content = "c", .images = {"a", "b"}};
    ChatMessage other = base;
    other.id = Platform::Uuid::random();
    other.thinking = "t";
    other.model = "m";
    other.createdAt = Platform::Date(1);
    EXPECT_EQ(base, other);
    // Image order matters: the same images in reverse order make the messages unequal.
    other.images = {"b", "a"};
    EXPECT_NE(base, other);
    other = base;
    other.role = ChatMessage::Role::assistant;
    EXPECT_NE(base, other);
}

TEST(ChatMessage, DecodeFailures) {
    // Each case must fail: a missing role, a missing content, role text whose case differs, and
    // content, images or createdAt of the wrong JSON type.
    for (std::string json :
         {R"({"content":"x"})", R"({"role":"user"})", R"({"role":"User","content":"x"})",
          R"({"role":"user","content":1})", R"({"role":"user","content":"x","images":"a"})",
          R"({"role":"user","content":"x","createdAt":"now"})"}) {
        EXPECT_THROW(Platform::decodeJson<ChatMessage>(json), Platform::DecodingError) << json;
    }
}

TEST(ChatOptions, WritesOnlyWhatIsSetAndHasAnyIgnoresThink) {
    // Only fields that are set are written, so a default ChatOptions encodes as an empty object.
    EXPECT_EQ(Platform::encodeJson(ChatOptions{}), "{}");
    const ChatOptions thinkOnly{.think = true};
    EXPECT_EQ(Platform::encodeJson(thinkOnly), R"({"think":true})");
    // think is written to JSON but does not count towards hasAny.
    EXPECT_FALSE(thinkOnly.hasAny());
    const ChatOptions all{.temperature = 0.7,
                          .contextSize = 8192,
                          .seed = -1,
                          .topK = 40,
                          .topP = 0.9,
                          .repeatPenalty = 1.1,
                          .think = false};
    const std::string json = R"({"temperature":0.7,"contextSize":8192,"seed":-1,"topK":40,)"
                             R"("topP":0.9,"repeatPenalty":1.1,"think":false})";
    EXPECT_EQ(Platform::encodeJson(all), json);
    EXPECT_EQ(Platform::decodeJson<ChatOptions>(json), all);
    // A null value is read as absent, and an unknown key is ignored.
    EXPECT_EQ(Platform::decodeJson<ChatOptions>(R"({"seed":null,"other":1})"), ChatOptions{});
    // Setting any one of the six sampling fields alone is enough to make hasAny true and to break
    // equality with the default.
    for (auto setOne :
         {ChatOptions{.temperature = 1}, ChatOptions{.contextSize = 1}, ChatOptions{.seed = 1},
          ChatOptions{.topK = 1}, ChatOptions{.topP = 1}, ChatOptions{.repeatPenalty = 1}}) {
        EXPECT_TRUE(setOne.hasAny());
        EXPECT_NE(setOne, ChatOptions{});
    }
    EXPECT_THROW(Platform::decodeJson<ChatOptions>(R"({"topK":"40"})"), Platform::DecodingError);
    EXPECT_THROW(Platform::decodeJson<ChatOptions>(R"({"think":1})"), Platform::DecodingError);
}

TEST(GenerationStats, JsonAndDerivedValues) {
    const GenerationStats stats{100, 2'000'000'000, 3'500'000'000};
    const std::string json =
        R"({"evalCount":100,"evalDurationNanos":2000000000,"totalDurationNanos":3500000000})";
    EXPECT_EQ(Platform::encodeJson(stats), json);
    EXPECT_EQ(Platform::decodeJson<GenerationStats>(json), stats);
    // tokensPerSecond is evalCount divided by the eval duration in seconds: 100 / (2,000,000,000 /
    // 1e9) = 50.
    EXPECT_DOUBLE_EQ(stats.tokensPerSecond(), 50.0);
    EXPECT_DOUBLE_EQ(stats.totalSeconds(), 3.5);
    // A zero or negative eval duration gives 0 instead of a division.
    EXPECT_EQ((GenerationStats{100, 0, 1}.tokensPerSecond()), 0.0);
    EXPECT_EQ((GenerationStats{100, -5, 1}.tokensPerSecond()), 0.0);
    // totalSeconds has no such guard and simply converts, so -1.5e9 ns gives -1.5.
    EXPECT_DOUBLE_EQ((GenerationStats{0, 0, -1'500'000'000}.totalSeconds()), -1.5);
    // Rejects a missing totalDurationNanos, a fractional nanosecond count and a count given as a
    // string.
    for (std::string bad : {R"({"evalCount":1,"evalDurationNanos":2})",
                            R"({"evalCount":1,"evalDurationNanos":2,"totalDurationNanos":3.5})",
                            R"({"evalCount":"1","evalDurationNanos":2,"totalDurationNanos":3})"}) {
        EXPECT_THROW(Platform::decodeJson<GenerationStats>(bad), Platform::DecodingError) << bad;
    }
}

TEST(ChatDelta, EqualityNeedsTheSameCaseAndPayload) {
    EXPECT_EQ(ChatDelta::token("a"), ChatDelta::token("a"));
    EXPECT_NE(ChatDelta::token("a"), ChatDelta::thinking("a"));
    EXPECT_EQ(ChatDelta::done(), ChatDelta::done());
    // A done delta without stats differs from one that carries stats.
    EXPECT_NE(ChatDelta::done(), ChatDelta::done(GenerationStats{1, 2, 3}));
    EXPECT_EQ(ChatDelta::done(GenerationStats{1, 2, 3}), ChatDelta::done(GenerationStats{1, 2, 3}));
}

// A back end that only knows capabilities; everything else comes from the defaults.
class CapabilitiesOnly : public Shared::ChatStreaming {
public:
    // fail_ chooses whether capabilities throws, so one class covers both the success path and the
    // failure path.
    explicit CapabilitiesOnly(bool fail) : fail_(fail) {}
    using ChatStreaming::streamChat;

    asio::awaitable<std::vector<std::string>> listModels() override {
        co_return std::vector<std::string>{};
    }
    // Because this is a coroutine, the throw reaches the caller only when the task is awaited,
    // here through run.
    asio::awaitable<std::set<std::string>> capabilities(std::string model) override {
        if (fail_) {
            throw std::invalid_argument("no " + model);
        }
        co_return std::set<std::string>{"completion", "vision"};
    }
    // Records the options it receives, then returns a stream whose sink is dropped immediately.
    Shared::ChatDeltaStream streamChat(std::string, std::vector<ChatMessage>,
                                       ChatOptions options) override {
        lastOptions = options;
        return Shared::ChatDeltaStream::make().first;
    }

    // Starts with seed set, so the test can tell that the two-argument streamChat really passed
    // empty options rather than leaving this field untouched.
    ChatOptions lastOptions{.seed = 1};

private:
    bool fail_;
};

// modelDetail builds the detail from the model name and the capabilities set. livePath is empty,
// close completes, and the short streamChat overload forwards empty ChatOptions. A capabilities
// failure surfaces from modelDetail with its own exception type.
TEST(ChatStreaming, DefaultsBuildTheDetailFromCapabilitiesAndPassNoOptions) {
    asio::io_context context;
    CapabilitiesOnly backend(false);
    EXPECT_EQ(run(context, backend.modelDetail("m")),
              (Shared::ModelDetail{.name = "m", .capabilities = {"vision", "completion"}}));
    EXPECT_FALSE(backend.livePath().has_value());
    run(context, backend.close());
    backend.streamChat("m", {});
    EXPECT_EQ(backend.lastOptions, ChatOptions{});

    CapabilitiesOnly failing(true);
    EXPECT_THROW(run(context, failing.modelDetail("m")), std::invalid_argument);
}

// Collects texts until next yields an empty optional, which marks the end of the stream.
asio::awaitable<std::vector<std::string>> readAll(Platform::AsyncStream<std::string>& stream) {
    std::vector<std::string> texts;
    while (auto text = co_await stream.next()) {
        texts.push_back(*text);
    }
    co_return texts;
}

TEST(Tokens, KeepsOnlyAnswerTextAndEndsAsTheSourceEnds) {
    asio::io_context context;
    // All deltas are queued and the sink finished before tokens starts, so the source replays them
    // from its buffer.
    auto [source, sink] = Shared::ChatDeltaStream::make();
    for (auto delta : {ChatDelta::token("A"), ChatDelta::thinking("X"), ChatDelta::token("B"),
                       ChatDelta::done()}) {
        sink.yield(delta);
    }
    sink.finish();
    auto texts = Shared::tokens(context.get_executor(), std::move(source));
    // Only the token texts survive, while thinking and done deltas are dropped, and the stream
    // ends when the source ends.
    EXPECT_EQ(run(context, readAll(texts)), (std::vector<std::string>{"A", "B"}));

    auto [failingSource, failingSink] = Shared::ChatDeltaStream::make();
    failingSink.yield(ChatDelta::token("A"));
    failingSink.finish(std::make_exception_ptr(std::out_of_range("source failed")));
    auto failing = Shared::tokens(context.get_executor(), std::move(failingSource));
    // The text yielded before the failure arrives first, and the next read rethrows the source's
    // exception with its type kept.
    EXPECT_EQ(run(context, failing.next()), "A");
    EXPECT_THROW(run(context, failing.next()), std::out_of_range);
}

TEST(Tokens, ConsumerLeavingCancelsTheSource) {
    asio::io_context context;
    std::promise<void> sourceEnded;
    // The callback given to make runs when the source side ends; the promise lets the test wait
    // for that moment.
    auto [source, sink] = Shared::ChatDeltaStream::make([&] { sourceEnded.set_value(); });
    sink.yield(ChatDelta::token("A"));
    {
        // Destroying the tokens stream at the end of this block is what must cancel the source.
        auto texts = Shared::tokens(context.get_executor(), std::move(source));
        EXPECT_EQ(run(context, texts.next()), "A");
    }
    auto ended = sourceEnded.get_future();
    context.restart();
    // Polled without blocking: the source ends through handlers on this same context, so waiting
    // on the future alone would never let them run.
    while (ended.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        context.run_one();
    }
    EXPECT_TRUE(sink.isTerminated());
}

} // namespace
