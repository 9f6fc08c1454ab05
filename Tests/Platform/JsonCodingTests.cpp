/*
 * Checks the JSON coding layer by encoding and decoding one record, Sample, which holds a member
 * of each supported kind. Base64, Uuid and Date are also tested on their own. Sample::encode
 * writes members through a JsonObjectWriter in a fixed order, and Sample::decode reads them back
 * by key from a JsonObjectReader; encodeJson and decodeJson drive the two. The tests pin down
 * output order and escaping, round trips, tolerance of unknown members and null, the kind and
 * coding path of each decode failure, the nesting bound of parseJson, and the refusal of
 * non-finite numbers.
 */
#include "Platform/Base64.hpp"
#include "Platform/JsonCoding.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using Platform::DecodingError;
using Platform::JsonObjectReader;
using Platform::JsonObjectWriter;

// A record with one member of every kind the conventions cover.
struct Sample {
    std::string name;
    std::int64_t count = 0;
    // Optional members go through encodeIfPresent, so an empty one produces no key at all, as the
    // first test's expected text shows for ratio.
    std::optional<double> ratio;
    std::optional<bool> flag;
    Platform::Date when;
    Platform::Bytes payload;
    Platform::Uuid id;
    std::vector<std::string> tags;

    // The order of these calls is the order of keys in the output; the first test compares the
    // whole string, so reordering them breaks it.
    void encode(JsonObjectWriter& object) const {
        object.encode("name", name);
        object.encode("count", count);
        object.encodeIfPresent("ratio", ratio);
        object.encodeIfPresent("flag", flag);
        object.encode("when", when);
        object.encode("payload", payload);
        object.encode("id", id);
        object.encode("tags", tags);
    }

    // Braced initialisation evaluates its arguments left to right, so keys are read in declaration
    // order and the first failing one decides the error; a document missing name fails before
    // count is looked at.
    static Sample decode(const JsonObjectReader& object) {
        return Sample{object.decode<std::string>("name"),
                      object.decode<std::int64_t>("count"),
                      object.decodeIfPresent<double>("ratio"),
                      object.decodeIfPresent<bool>("flag"),
                      object.decode<Platform::Date>("when"),
                      object.decode<Platform::Bytes>("payload"),
                      object.decode<Platform::Uuid>("id"),
                      object.decode<std::vector<std::string>>("tags")};
    }

    // The defaulted comparison lets the round-trip test compare every member at once, optionals
    // and byte payload included.
    bool operator==(const Sample&) const = default;
};

// parse returns an optional; the tests rely on it holding a value and compare it with both upper-
// and lower-case text.
const Platform::Uuid sampleId = *Platform::Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

TEST(JsonCoding, WritesMembersInOrderAndLeavesAbsentOptionalsOut) {
    const Sample sample{"é/\"x\"",
                        3,
                        std::nullopt,
                        true,
                        Platform::Date(786297600.25),
                        Platform::toBytes("hi?"),
                        sampleId,
                        {"a", "b"}};
    // The quotes in name are escaped with backslashes, while the slash and é pass through
    // unescaped. ratio is nullopt, so no key appears between count and flag; the date is written
    // as its plain seconds number and the bytes as padded Base64.
    EXPECT_EQ(Platform::encodeJson(sample),
              R"({"name":"é/\"x\"","count":3,"flag":true,"when":786297600.25,"payload":"aGk/",)"
              R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","tags":["a","b"]})");
}

TEST(JsonCoding, ReadsBackWhatItWrites) {
    // A negative count and date, a 255 byte and an empty tags list check that values at the edges
    // survive the round trip.
    const Sample sample{"n", -7, 0.5, false, Platform::Date(-1.5), {0, 255, 1}, sampleId, {}};
    EXPECT_EQ(Platform::decodeJson<Sample>(Platform::encodeJson(sample)), sample);
}

TEST(JsonCoding, IgnoresUnknownMembersAndTreatsNullAsAbsent) {
    // count as 1.0 is accepted because it is integral, unlike 1.5 below; the integer 5 reads as a
    // Date of 5 seconds; the id is lower-case, so parsing ignores case.
    const auto sample = Platform::decodeJson<Sample>(
        R"({"extra":{"deep":[1]},"name":"n","count":1.0,"ratio":null,"flag":null,"when":5,)"
        R"("payload":"","id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","tags":[]})");
    EXPECT_EQ(sample.count, 1);
    EXPECT_EQ(sample.ratio, std::nullopt);
    EXPECT_EQ(sample.flag, std::nullopt);
    EXPECT_EQ(sample.when, Platform::Date(5));
    EXPECT_TRUE(sample.payload.empty());
    EXPECT_EQ(sample.id, sampleId);
}

TEST(JsonCoding, DecodeFailuresNameTheirKindAndPath) {
    // valid holds every required member without braces. Cases either drop its first member, name,
    // by cutting up to the first comma, or append a repeated key, relying on the later duplicate
    // winning over the earlier one.
    const std::string valid = R"("name":"n","count":1,"when":0,"payload":"","id":")" +
                              sampleId.uuidString() + R"(","tags":["a"])";
    struct Case {
        std::string json;
        DecodingError::Kind kind;
        std::string path;
    };
    // A missing key is reported at <root>, the object that lacked it, and 1e400 too is
    // dataCorrupted at <root> rather than at ratio, so it is refused as an out-of-range number in
    // the text. 9223372036854775808 is one past the int64 maximum and, like a fractional count, is
    // dataCorrupted, while a wrong JSON type is typeMismatch. Array elements add an Index n
    // component to the path.
    const std::vector<Case> cases{
        {"[]", DecodingError::Kind::typeMismatch, "<root>"},
        {"{", DecodingError::Kind::dataCorrupted, "<root>"},
        {"{" + valid.substr(valid.find(',') + 1) + "}", DecodingError::Kind::keyNotFound, "<root>"},
        {R"({"name":null,)" + valid.substr(valid.find(',') + 1) + "}",
         DecodingError::Kind::valueNotFound, "name"},
        {"{" + valid + R"(,"name":5})", DecodingError::Kind::typeMismatch, "name"},
        {"{" + valid + R"(,"count":"1"})", DecodingError::Kind::typeMismatch, "count"},
        {"{" + valid + R"(,"count":1.5})", DecodingError::Kind::dataCorrupted, "count"},
        {"{" + valid + R"(,"count":9223372036854775808})", DecodingError::Kind::dataCorrupted,
         "count"},
        {"{" + valid + R"(,"flag":1})", DecodingError::Kind::typeMismatch, "flag"},
        {"{" + valid + R"(,"ratio":"0.5"})", DecodingError::Kind::typeMismatch, "ratio"},
        {"{" + valid + R"(,"ratio":1e400})", DecodingError::Kind::dataCorrupted, "<root>"},
        {"{" + valid + R"(,"when":"2001-01-01"})", DecodingError::Kind::typeMismatch, "when"},
        {"{" + valid + R"(,"payload":"aGk"})", DecodingError::Kind::dataCorrupted, "payload"},
        {"{" + valid + R"(,"payload":"aG k"})", DecodingError::Kind::dataCorrupted, "payload"},
        {"{" + valid + R"(,"id":"E621E1F8C36C495A93FC0C247A3E6E5F"})",
         DecodingError::Kind::dataCorrupted, "id"},
        {"{" + valid + R"(,"tags":"a"})", DecodingError::Kind::typeMismatch, "tags"},
        {"{" + valid + R"(,"tags":["a",2]})", DecodingError::Kind::typeMismatch, "tags.Index 1"},
        {"{" + valid + R"(,"tags":[null]})", DecodingError::Kind::valueNotFound, "tags.Index 0"},
    };
    // Each case must throw DecodingError: a successful decode records a failure, and an exception
    // of another type escapes and fails the test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            Platform::decodeJson<Sample>(c.json);
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.what();
            // describe joins path components with dots and gives <root> for an empty path, as the
            // expected strings show.
            EXPECT_EQ(Platform::describe(error.codingPath()), c.path) << error.what();
        }
    }
}

TEST(JsonCoding, RefusesNestingDeeperThanItsBoundAtTheFirstLevelTooMany) {
    // Builds depth opening characters followed by the same number of closing ones.
    const auto nested = [](int depth, char open, char close) {
        return std::string(static_cast<std::size_t>(depth), open) +
               std::string(static_cast<std::size_t>(depth), close);
    };
    // Exactly maxJsonDepth levels of arrays must parse, so the bound is inclusive.
    EXPECT_NO_THROW(Platform::parseJson(nested(Platform::maxJsonDepth, '[', ']')));
    // Half an object nesting, half arrays: every level counts.
    std::string mixed;
    // Each pass opens an object and an array, two levels, so maxJsonDepth / 2 passes reach the
    // bound exactly.
    for (int level = 0; level < Platform::maxJsonDepth / 2; ++level) {
        mixed += R"({"a":[)";
    }
    // The spaces around the value are whitespace only and add no depth.
    mixed += "1" + nested(Platform::maxJsonDepth / 2, ' ', ' ');
    for (int level = 0; level < Platform::maxJsonDepth / 2; ++level) {
        mixed += "]}";
    }
    EXPECT_NO_THROW(Platform::parseJson(mixed));
    // A stranger's million brackets, closed or not, end at the first level too many.
    for (const auto& deep : {nested(Platform::maxJsonDepth + 1, '[', ']'),
                             std::string(1'000'000, '['), R"({"a":)" + mixed + "}"}) {
        try {
            Platform::parseJson(deep);
            ADD_FAILURE() << "parsed " << deep.size() << " bytes";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
            // The message must name the bound. The million unclosed brackets must give this same
            // error, not an end-of-input one, so parsing stops at the first level too many.
            EXPECT_NE(error.debugDescription().find("512 levels"), std::string::npos)
                << error.what();
        }
    }
}

TEST(JsonCoding, RefusesToEncodeNonFiniteNumbers) {
    Sample sample;
    // Infinity has no JSON number form; the EncodingError's path names the member being written,
    // ratio.
    sample.ratio = std::numeric_limits<double>::infinity();
    try {
        Platform::encodeJson(sample);
        ADD_FAILURE() << "encoded";
    } catch (const Platform::EncodingError& error) {
        EXPECT_EQ(Platform::describe(error.codingPath()), "ratio");
    }
}

TEST(JsonCoding, ReplacesInvalidUtf8WhenWriting) {
    Sample sample;
    // 0xFF never occurs in valid UTF-8; the writer puts U+FFFD in its place, whose UTF-8 bytes are
    // EF BF BD.
    sample.name = "a\xff";
    EXPECT_TRUE(Platform::encodeJson(sample).starts_with("{\"name\":\"a\xEF\xBF\xBD\","));
}

TEST(Base64, RoundTripsAndRejectsMalformedText) {
    // Lengths zero to six cover every remainder modulo three, so each padding case is
    // round-tripped.
    for (std::string text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        const auto encoded = Platform::base64Encode(Platform::toBytes(text));
        EXPECT_EQ(Platform::base64Decode(encoded), Platform::toBytes(text)) << encoded;
    }
    EXPECT_EQ(Platform::base64Encode(Platform::toBytes("fo")), "Zm8=");
    // Rejected in turn: missing padding, too much padding, padding inside, a newline, URL-safe
    // letters, and padding alone.
    for (std::string bad : {"Zm8", "Zm8==", "Z=8=", "Zm8\n", "Zm-_", "===="}) {
        EXPECT_EQ(Platform::base64Decode(bad), std::nullopt) << bad;
    }
}

TEST(Uuid, IsUpperCaseTextOfAFreshRandomValue) {
    const auto first = Platform::Uuid::random();
    const auto text = first.uuidString();
    EXPECT_EQ(text.size(), 36U);
    // Index 14 holds the version digit of the text form, and 4 marks a random UUID.
    EXPECT_EQ(text[14], '4');
    // No lower-case hex digit may appear: the text is upper-case.
    EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(Platform::Uuid::parse(text), first);
    EXPECT_NE(Platform::Uuid::random(), first);
}

TEST(Date, CountsFromTheStartOf2001) {
    using namespace std::chrono;
    // One day and half a second past the reference instant gives 86400 + 0.5 seconds.
    const auto date = Platform::Date::from(sys_days{year{2001} / January / 2} + 500ms);
    EXPECT_DOUBLE_EQ(date.secondsSinceReferenceDate(), 86400.5);
    // The conversion back must reproduce the same time point exactly, not just approximately.
    EXPECT_EQ(Platform::Date(86400.5).timePoint(), sys_days{year{2001} / January / 2} + 500ms);
}

} // namespace
