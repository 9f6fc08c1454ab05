/*
 * Tests the JSON form of RendezvousRecord through Platform's encodeJson and decodeJson. It checks
 * exact golden text in both directions, null optionals and unknown keys, the DecodingError kind
 * each malformed document raises, and the exact raw values of Role.
 */
#include "Shared/Rendezvous/RendezvousRecord.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using Platform::DecodingError;
using Shared::RendezvousRecord;
using Role = RendezvousRecord::Role;

const RendezvousRecord fullRecord{
    "mac-1", "Studio", Role::host, {0xFB, 0xFF, 0x00}, "token-ABC", "relay.example.org", 7842};
// The comparison is on the whole string, so keys must come out in exactly this order and without
// whitespace.
const std::string fullJson = R"({"deviceID":"mac-1","deviceName":"Studio","role":"host",)"
                             R"("publicKeyRaw":"+/8A","sessionToken":"token-ABC",)"
                             R"("relayHost":"relay.example.org","relayPort":7842})";

// Without a relay, the bare form writes neither relay key, and an empty public key is written as
// an empty string.
const RendezvousRecord bareRecord{"phone-2", "Phone", Role::client, {}, "t", {}, {}};
const std::string bareJson = R"({"deviceID":"phone-2","deviceName":"Phone","role":"client",)"
                             R"("publicKeyRaw":"","sessionToken":"t"})";

TEST(RendezvousRecordJson, GoldenFormsBothWays) {
    EXPECT_EQ(Platform::encodeJson(fullRecord), fullJson);
    EXPECT_EQ(Platform::decodeJson<RendezvousRecord>(fullJson), fullRecord);
    EXPECT_EQ(Platform::encodeJson(bareRecord), bareJson);
    EXPECT_EQ(Platform::decodeJson<RendezvousRecord>(bareJson), bareRecord);
}

TEST(RendezvousRecordJson, ReadsNullOptionalsAsAbsentAndIgnoresUnknownKeys) {
    const auto record = Platform::decodeJson<RendezvousRecord>(
        R"({"extra":[1],"deviceID":"phone-2","deviceName":"Phone","role":"client",)"
        R"("publicKeyRaw":"","sessionToken":"t","relayHost":null,"relayPort":null})");
    EXPECT_EQ(record, bareRecord);
}

TEST(RendezvousRecordJson, DecodeFailures) {
    const auto without = [](const std::string& key) {
        auto json = nlohmann::json::parse(fullJson);
        json.erase(key);
        return json.dump();
    };
    const auto with = [](const std::string& key, const nlohmann::json& value) {
        auto json = nlohmann::json::parse(fullJson);
        json[key] = value;
        return json.dump();
    };
    // A missing required key gives keyNotFound and a wrong JSON type gives typeMismatch. A value
    // of the right type that is not accepted gives dataCorrupted, and a null required value gives
    // valueNotFound.
    const struct {
        std::string json;
        DecodingError::Kind kind;
    } cases[] = {
        {without("deviceID"), DecodingError::Kind::keyNotFound},
        {without("deviceName"), DecodingError::Kind::keyNotFound},
        {without("role"), DecodingError::Kind::keyNotFound},
        {without("publicKeyRaw"), DecodingError::Kind::keyNotFound},
        {without("sessionToken"), DecodingError::Kind::keyNotFound},
        {with("role", "Host"), DecodingError::Kind::dataCorrupted},
        {with("role", "server"), DecodingError::Kind::dataCorrupted},
        {with("publicKeyRaw", "not base64!"), DecodingError::Kind::dataCorrupted},
        {with("publicKeyRaw", nlohmann::json::array({1, 2})), DecodingError::Kind::typeMismatch},
        {with("relayPort", "7842"), DecodingError::Kind::typeMismatch},
        {with("relayHost", 1), DecodingError::Kind::typeMismatch},
        {with("sessionToken", nullptr), DecodingError::Kind::valueNotFound},
        {"[]", DecodingError::Kind::typeMismatch},
    };
    for (const auto& [json, kind] : cases) {
        // A case that decodes records a failure, and an exception of any other type escapes and
        // fails the test.
        try {
            Platform::decodeJson<RendezvousRecord>(json);
            ADD_FAILURE() << "decoded " << json;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), kind) << json;
        }
    }
}

TEST(RendezvousRecordRole, RawValuesAreExact) {
    EXPECT_EQ(RendezvousRecord::roleFromRawValue("host"), Role::host);
    EXPECT_EQ(RendezvousRecord::roleFromRawValue("client"), Role::client);
    // Matching is exact, so a capitalized or empty string gives nullopt.
    EXPECT_EQ(RendezvousRecord::roleFromRawValue("Client"), std::nullopt);
    EXPECT_EQ(RendezvousRecord::roleFromRawValue(""), std::nullopt);
}

} // namespace
