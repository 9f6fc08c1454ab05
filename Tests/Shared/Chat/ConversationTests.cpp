/*
 * Pins Conversation's JSON coding, its equality and deriveTitleIfNeeded. fullConversation and
 * fullJson describe the same value, with every optional field set, and must be changed together;
 * DecodeFailures edits fullJson one key at a time. The title cases check that a title is derived
 * only for a conversation still titled 新对话 or empty, from its first user message, cut to 24
 * characters counted as user-perceived characters.
 */
#include "Shared/Chat/Conversation.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using Platform::DecodingError;
using Shared::ChatMessage;
using Shared::Conversation;
using Role = ChatMessage::Role;

// Written uppercase; decoding also accepts the lowercase form, as the defaults test shows.
const Platform::Uuid conversationId =
    *Platform::Uuid::parse("9F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8");

ChatMessage message(Role role, std::string content) {
    // A fixed createdAt keeps the encoded form stable; images, thinking and model stay unset, so
    // their keys are left out.
    return ChatMessage{
        .role = role, .content = std::move(content), .createdAt = Platform::Date(10.5)};
}

Conversation fullConversation() {
    return Conversation{
        .id = conversationId,
        .title = "Trip",
        .model = "llama3:8b",
        .systemPrompt = "Be brief.",
        .temperature = 0.5,
        .contextSize = 4096,
        .seed = -3,
        .topK = 40,
        .topP = 0.25,
        .repeatPenalty = 1.5,
        .think = true,
        .isTemporary = true,
        .messages = {message(Role::user, "Hi"), ChatMessage{.role = Role::assistant,
                                                            .content = "Hello",
                                                            .images = {"aW1n"},
                                                            .thinking = "greet",
                                                            .createdAt = Platform::Date(11.25),
                                                            .model = "llama3:8b"}},
        .lastStats = Shared::GenerationStats{12, 3000, 9000},
        .createdAt = Platform::Date(786297600.5),
        .updatedAt = Platform::Date(786297700.75),
    };
}

// Key order must match the encoder exactly; the first message has no images, thinking or model
// keys because they are unset.
const std::string fullJson =
    R"({"id":"9F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8","title":"Trip","model":"llama3:8b",)"
    R"("systemPrompt":"Be brief.","temperature":0.5,"contextSize":4096,"seed":-3,"topK":40,)"
    R"("topP":0.25,"repeatPenalty":1.5,"think":true,"isTemporary":true,"messages":[)"
    R"({"role":"user","content":"Hi","createdAt":10.5},)"
    R"({"role":"assistant","content":"Hello","images":["aW1n"],"thinking":"greet",)"
    R"("createdAt":11.25,"model":"llama3:8b"}],)"
    R"("lastStats":{"evalCount":12,"evalDurationNanos":3000,"totalDurationNanos":9000},)"
    R"("createdAt":786297600.5,"updatedAt":786297700.75})";

TEST(ConversationJson, FullGoldenFormBothWays) {
    // A byte-for-byte comparison, so key order and number formatting both matter.
    EXPECT_EQ(Platform::encodeJson(fullConversation()), fullJson);

    const auto decoded = Platform::decodeJson<Conversation>(fullJson);
    EXPECT_EQ(decoded, fullConversation());
    // Message equality ignores thinking and createdAt (see ConversationEquality), so the round
    // trip of those two is checked here on its own.
    EXPECT_EQ(decoded.messages[1].thinking, "greet");
    EXPECT_EQ(decoded.messages[1].createdAt, Platform::Date(11.25));
}

TEST(ConversationJson, WritesFlagsPromptAndMessagesEvenWhenEmpty) {
    const Conversation bare{.id = conversationId,
                            .title = "新对话",
                            .createdAt = Platform::Date(1.5),
                            .updatedAt = Platform::Date(2.5)};
    // systemPrompt, think, isTemporary and messages are written even when empty or false; unset
    // optional fields are left out.
    const std::string bareJson =
        R"({"id":"9F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8","title":"新对话","systemPrompt":"",)"
        R"("think":false,"isTemporary":false,"messages":[],"createdAt":1.5,"updatedAt":2.5})";
    EXPECT_EQ(Platform::encodeJson(bare), bareJson);
    EXPECT_EQ(Platform::decodeJson<Conversation>(bareJson), bare);
}

TEST(ConversationJson, OnlyIdAndTitleGiveDefaultsAndTheTimeOfReading) {
    const auto before = Platform::Date::now();
    // A lowercase id, a null model and an unknown key are all accepted.
    const auto decoded = Platform::decodeJson<Conversation>(
        R"({"id":"9f1c2b3a-4d5e-4f60-8172-93a4b5c6d7e8","title":"T","model":null,"unknown":1})");
    const auto after = Platform::Date::now();

    EXPECT_EQ(decoded.id, conversationId);
    EXPECT_EQ(decoded.title, "T");
    EXPECT_EQ(decoded.model, std::nullopt);
    EXPECT_EQ(decoded.systemPrompt, "");
    EXPECT_FALSE(decoded.think);
    EXPECT_FALSE(decoded.isTemporary);
    EXPECT_TRUE(decoded.messages.empty());
    EXPECT_FALSE(decoded.temperature || decoded.contextSize || decoded.seed || decoded.topK ||
                 decoded.topP || decoded.repeatPenalty || decoded.lastStats);
    // Missing dates become the time of decoding, so both lie between the two readings.
    for (const auto date : {decoded.createdAt, decoded.updatedAt}) {
        EXPECT_LE(before, date);
        EXPECT_LE(date, after);
    }
}

TEST(ConversationJson, DecodeFailures) {
    // Rewrites fullJson with one key replaced, or removed when the value given is the discarded
    // marker.
    const auto with = [](const std::string& key, const nlohmann::json& value) {
        auto json = nlohmann::json::parse(fullJson);
        if (value.is_discarded()) {
            json.erase(key);
        } else {
            json[key] = value;
        }
        return json.dump();
    };
    // A discarded JSON value serves as the "remove this key" marker for with().
    const auto missing = nlohmann::json(nlohmann::json::value_t::discarded);
    const struct {
        std::string json;
        DecodingError::Kind kind;
    } cases[] = {
        {with("id", missing), DecodingError::Kind::keyNotFound},
        {with("title", missing), DecodingError::Kind::keyNotFound},
        {with("id", "9F1C2B3A-4D5E-4F60-8172"), DecodingError::Kind::dataCorrupted},
        {with("id", 7), DecodingError::Kind::typeMismatch},
        {with("title", nullptr), DecodingError::Kind::valueNotFound},
        {with("think", "yes"), DecodingError::Kind::typeMismatch},
        {with("contextSize", 1.5), DecodingError::Kind::dataCorrupted},
        {with("messages", nlohmann::json::object()), DecodingError::Kind::typeMismatch},
        {with("messages", nlohmann::json::parse(R"([{"role":"User","content":"x"}])")),
         DecodingError::Kind::dataCorrupted},
        {with("lastStats", nlohmann::json::parse(R"({"evalCount":1,"evalDurationNanos":2})")),
         DecodingError::Kind::keyNotFound},
        {with("createdAt", "yesterday"), DecodingError::Kind::typeMismatch},
    };
    for (const auto& [json, kind] : cases) {
        try {
            Platform::decodeJson<Conversation>(json);
            ADD_FAILURE() << "decoded " << json;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), kind) << json;
        }
    }
}

// thinking, model, createdAt and id of a message do not count for equality.
TEST(ConversationEquality, MessagesCompareByRoleContentAndImagesOnly) {
    auto other = fullConversation();
    other.messages[1].thinking.reset();
    other.messages[1].model = "other";
    other.messages[1].createdAt = Platform::Date(99);
    other.messages[1].id = Platform::Uuid::random();
    EXPECT_EQ(other, fullConversation());

    // Images do count, and so does the conversation's own updatedAt.
    other.messages[1].images.clear();
    EXPECT_NE(other, fullConversation());
    auto retitled = fullConversation();
    retitled.updatedAt = Platform::Date(0);
    EXPECT_NE(retitled, fullConversation());
}

TEST(ConversationTitle, DerivedFromTheFirstUserMessageWhenNew) {
    // 30 ASCII characters; a derived title keeps the first 24.
    const std::string thirty = "abcdefghijklmnopqrstuvwxyz1234";
    // A family emoji joined by zero-width joiners counts as one character, as does e followed by a
    // combining accent, so 23 'a' plus either one makes 24.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const std::string accented = "e\u0301";
    const auto user = [](std::string content) { return message(Role::user, std::move(content)); };
    const struct {
        const char* name;
        std::string title;
        std::vector<ChatMessage> messages;
        std::string expected;
    } cases[] = {
        {"long message is cut", "新对话", {user(thirty)}, thirty.substr(0, 24)},
        {"empty title counts as new", "", {user("Hi")}, "Hi"},
        {"exactly 24 kept whole", "新对话", {user(thirty.substr(0, 24))}, thirty.substr(0, 24)},
        {"single blank is a title", " ", {user("Hi")}, " "},
        {"own title kept", "Trip", {user("Hi")}, "Trip"},
        {"new title with a blank is a title", "新对话 ", {user("Hi")}, "新对话 "},
        {"no messages", "新对话", {}, "新对话"},
        {"no user message", "新对话", {message(Role::assistant, "Hello")}, "新对话"},
        {"empty first user message wins", "新对话", {user(""), user("Later")}, "新对话"},
        {"system and assistant skipped",
         "新对话",
         {message(Role::system, "Rules"), message(Role::assistant, "Hello"), user("Question")},
         "Question"},
        {"leading line break kept", "新对话", {user("\nHello")}, "\nHello"},
        {"leading blanks kept", "", {user("  x")}, "  x"},
        {"emoji is one character",
         "新对话",
         {user(std::string(23, 'a') + family + "bc")},
         std::string(23, 'a') + family},
        {"combining mark joins its letter",
         "新对话",
         {user(std::string(23, 'a') + accented + "z")},
         std::string(23, 'a') + accented},
        {"chinese characters",
         "新对话",
         {user("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十")},
         "一二三四五六七八九十一二三四五六七八九十一二三四"},
    };
    for (const auto& testCase : cases) {
        // Each case starts from the full conversation and compares all of it, so nothing but the
        // title may change.
        auto conversation = fullConversation();
        conversation.title = testCase.title;
        conversation.messages = testCase.messages;
        auto expected = conversation;
        expected.title = testCase.expected;

        conversation.deriveTitleIfNeeded();
        EXPECT_EQ(conversation, expected) << testCase.name;
    }
}

} // namespace
