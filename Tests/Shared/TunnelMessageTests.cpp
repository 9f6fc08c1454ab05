/*
 * Tests fix the JSON wire format of tunnel requests and response chunks in both directions, and
 * how decoding reacts to extra, null and malformed input. Each golden case pairs a message with
 * its exact JSON text, so key order and number formatting are part of the contract, not just the
 * values. Each failure case pairs bad JSON with the expected DecodingError kind, coding path and,
 * where given, its description. Paths come from Platform::describe: "<root>" for the top level,
 * dotted key names below it, and "Index N" for array elements.
 */
#include "Shared/RemoteMessages/TunnelRequest.hpp"
#include "Shared/RemoteMessages/TunnelResponseChunk.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Platform::DecodingError;
using Shared::ChatMessage;
using Shared::ChatOptions;
using Shared::GenerationStats;
using Shared::TunnelRequest;
using Shared::TunnelResponseChunk;

// The name only labels the case in failure output; json is the exact encoder output, compared byte
// for byte.
template <typename Message>
struct Golden {
    std::string name;
    Message message;
    std::string json;
};

template <typename Message>
void expectGolden(const std::vector<Golden<Message>>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This is a string comparison, so "type" must come first and whole-number dates keep a
        // fraction: Date(786297601) is written as 786297601.0, while 786297600.5 is written as is.
        EXPECT_EQ(Platform::encodeJson(c.message), c.json);
        // The round trip needs Message to support operator==, so decoding must rebuild every field
        // the encoder wrote.
        EXPECT_EQ(Platform::decodeJson<Message>(c.json), c.message);
    }
}

TEST(TunnelRequest, GoldenJsonBothWays) {
    const ChatMessage hello{.role = ChatMessage::Role::user,
                            .content = "你好",
                            .createdAt = Platform::Date(786297600.5)};
    const ChatMessage picture{.role = ChatMessage::Role::user,
                              .content = "what is this?",
                              .images = {"iVBORw0KGgo="},
                              .createdAt = Platform::Date(786297601)};
    expectGolden<TunnelRequest>({
        {"listModels", {TunnelRequest::ListModels{}}, R"({"type":"listModels"})"},
        {"capabilities",
         {TunnelRequest::Capabilities{"llama3.2:latest"}},
         R"({"type":"capabilities","model":"llama3.2:latest"})"},
        {"chat without options",
         {TunnelRequest::Chat{"m", {hello}, ChatOptions{}}},
         R"({"type":"chat","model":"m","messages":[{"role":"user","content":"你好",)"
         R"("createdAt":786297600.5}],"options":{}})"},
        {"chat with images and options",
         {TunnelRequest::Chat{"m", {picture}, ChatOptions{.temperature = 0.2, .think = true}}},
         R"({"type":"chat","model":"m","messages":[{"role":"user","content":"what is this?",)"
         R"("images":["iVBORw0KGgo="],"createdAt":786297601.0}],)"
         R"("options":{"temperature":0.2,"think":true}})"},
        {"chat without messages",
         {TunnelRequest::Chat{"m", {}, ChatOptions{}}},
         R"({"type":"chat","model":"m","messages":[],"options":{}})"},
    });
}

// Keys may come in any order, and unknown members are ignored: "model" on listModels, "id" at the
// top level, "x" inside a message. A null seed decodes the same as a missing one.
TEST(TunnelRequest, ReadsWhatAPeerSendsIgnoringExtraMembers) {
    EXPECT_EQ(Platform::decodeJson<TunnelRequest>(R"({"model":"m","type":"listModels"})"),
              TunnelRequest{TunnelRequest::ListModels{}});
    const auto chat = Platform::decodeJson<TunnelRequest>(
        R"({"options":{"seed":null},"messages":[{"content":"hi","role":"assistant","x":1}],)"
        R"("id":7,"model":"m","type":"chat"})");
    const TunnelRequest expected{TunnelRequest::Chat{
        "m", {ChatMessage{.role = ChatMessage::Role::assistant, .content = "hi"}}, ChatOptions{}}};
    EXPECT_EQ(chat, expected);
}

// When description is nullopt, only the kind and the path are checked.
struct Failure {
    std::string json;
    DecodingError::Kind kind;
    std::string path;
    std::optional<std::string> description = std::nullopt;
};

template <typename Message>
void expectFailures(const std::vector<Failure>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // If decoding succeeds, ADD_FAILURE records a non-fatal failure and the loop goes on. An
        // exception other than DecodingError is not caught here, so it ends the test.
        try {
            Platform::decodeJson<Message>(c.json);
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.what();
            EXPECT_EQ(Platform::describe(error.codingPath()), c.path) << error.what();
            if (c.description) {
                EXPECT_EQ(error.debugDescription(), *c.description);
            }
        }
    }
}

// A missing required key is reported as keyNotFound at "<root>", not at the key's name. A wrong
// value type is reported at the key's own path. Type and role names are case-sensitive, so
// "ListModels" and "User" are rejected.
TEST(TunnelRequest, DecodeFailures) {
    using Kind = DecodingError::Kind;
    expectFailures<TunnelRequest>({
        {R"({"model":"m"})", Kind::keyNotFound, "<root>"},
        {R"({"type":1})", Kind::typeMismatch, "type"},
        {R"({"type":"ListModels"})", Kind::dataCorrupted, "type", "未知请求类型 ListModels"},
        {R"({"type":"capabilities"})", Kind::keyNotFound, "<root>"},
        {R"({"type":"chat","model":"m","messages":[]})", Kind::keyNotFound, "<root>"},
        {R"({"type":"chat","model":"m","options":{}})", Kind::keyNotFound, "<root>"},
        {R"({"type":"chat","model":"m","messages":{},"options":{}})", Kind::typeMismatch,
         "messages"},
        {R"({"type":"chat","model":"m","messages":[{"role":"User","content":""}],"options":{}})",
         Kind::dataCorrupted, "messages.Index 0.role"},
        {R"({"type":"chat","model":"m","messages":[],"options":{"topK":"1"}})", Kind::typeMismatch,
         "options.topK"},
        {"not json", Kind::dataCorrupted, "<root>"},
    });
    // The description is the 19-byte prefix and the received text.
    EXPECT_EQ(std::string("未知请求类型 ").size(), 19U);
}

// Model names keep the order they were given in ("b" before "a"). A Done chunk without stats
// leaves the "stats" key out entirely.
TEST(TunnelResponseChunk, GoldenJsonBothWays) {
    expectGolden<TunnelResponseChunk>({
        {"models",
         {TunnelResponseChunk::Models{{"b", "a"}}},
         R"({"type":"models","models":["b","a"]})"},
        {"no models", {TunnelResponseChunk::Models{{}}}, R"({"type":"models","models":[]})"},
        {"capabilities",
         {TunnelResponseChunk::Capabilities{{"completion", "vision"}}},
         R"({"type":"capabilities","capabilities":["completion","vision"]})"},
        {"token", {TunnelResponseChunk::Token{"Hel"}}, R"({"type":"token","text":"Hel"})"},
        {"thinking", {TunnelResponseChunk::Thinking{"hmm"}}, R"({"type":"thinking","text":"hmm"})"},
        {"done without stats", {TunnelResponseChunk::Done{}}, R"({"type":"done"})"},
        {"done with stats",
         {TunnelResponseChunk::Done{GenerationStats{12, 240000000, 400000000}}},
         R"({"type":"done","stats":{"evalCount":12,"evalDurationNanos":240000000,)"
         R"("totalDurationNanos":400000000}})"},
        {"failure",
         {TunnelResponseChunk::Failure{"出错了"}},
         R"({"type":"failure","message":"出错了"})"},
    });
}

// from() maps each ChatDelta case to the matching chunk case. Token and Thinking with the same
// text compare unequal, so the case itself is part of equality.
TEST(TunnelResponseChunk, ReadsNullStatsAsNoneAndCarriesDeltasOneToOne) {
    EXPECT_EQ(Platform::decodeJson<TunnelResponseChunk>(R"({"stats":null,"type":"done"})"),
              TunnelResponseChunk{TunnelResponseChunk::Done{}});
    EXPECT_EQ(TunnelResponseChunk::from(Shared::ChatDelta::thinking("t")),
              TunnelResponseChunk{TunnelResponseChunk::Thinking{"t"}});
    const GenerationStats stats{1, 2, 3};
    EXPECT_EQ(TunnelResponseChunk::from(Shared::ChatDelta::done(stats)),
              TunnelResponseChunk{TunnelResponseChunk::Done{stats}});
    EXPECT_NE(TunnelResponseChunk{TunnelResponseChunk::Token{"x"}},
              TunnelResponseChunk{TunnelResponseChunk::Thinking{"x"}});
}

// A null "type" gives valueNotFound, which is different from a missing key. A partial stats object
// reports its missing key at "stats", the object that lacks it. A top-level array gives
// typeMismatch at "<root>".
TEST(TunnelResponseChunk, DecodeFailures) {
    using Kind = DecodingError::Kind;
    expectFailures<TunnelResponseChunk>({
        {R"({"text":"x"})", Kind::keyNotFound, "<root>"},
        {R"({"type":null})", Kind::valueNotFound, "type"},
        {R"({"type":"error","message":"x"})", Kind::dataCorrupted, "type", "未知响应类型 error"},
        {R"({"type":"token"})", Kind::keyNotFound, "<root>"},
        {R"({"type":"thinking","text":5})", Kind::typeMismatch, "text"},
        {R"({"type":"models","models":"a"})", Kind::typeMismatch, "models"},
        {R"({"type":"capabilities","capabilities":[1]})", Kind::typeMismatch,
         "capabilities.Index 0"},
        {R"({"type":"done","stats":{"evalCount":1}})", Kind::keyNotFound, "stats"},
        {R"({"type":"failure"})", Kind::keyNotFound, "<root>"},
        {"[]", Kind::typeMismatch, "<root>"},
    });
}

} // namespace
