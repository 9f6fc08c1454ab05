/*
 * Tests PairingCode, whose encoded text is the compact JSON of its members as unpadded base64url.
 * Its decode returns nullopt for any text or JSON that is not a valid code. The helpers here build
 * that text from hand-made JSON and undo it, so tests can inspect what a code writes and feed
 * decode damaged documents. The tests cover exact output, round trips with optional members, the
 * derived relay, iroh and remote flags, tolerance of padded and standard base64, and rejections.
 */
#include "Platform/Base64.hpp"
#include "Shared/Rendezvous/PairingCode.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace Shared {
namespace {

using Platform::Json;

PairingCode requiredOnly() {
    // These are the four members every code must carry, and the relay and iroh members stay unset.
    return {.deviceName = "Studio Mac",
            .apiKey = "sk-qz-AAECAwQFBgcICQoLDA0ODxAREhMUFRYX",
            .macPublicKeyRaw = Platform::Bytes(32, 0xAB),
            .sessionToken = "6F1C1E0B-1B8E-4F63-9E0B-6A3C1A2B3C4D"};
}

PairingCode withEverything() {
    auto code = requiredOnly();
    code.relayHost = "relay.example.org";
    code.relayPort = 7443;
    code.irohTicket = "endpointabc123";
    code.endpointId = "ae58ff8833241ac82d6ff7611046ed67b5072d142c588d0063e942d9a75502b6";
    return code;
}

// The unpadded base64url text of some bytes, as a phone would be handed it.
std::string base64UrlOf(std::string_view bytes) {
    auto text = Platform::base64Encode(Platform::toBytes(bytes));
    // This swaps the two standard base64 characters for their URL-safe forms and strips the
    // padding, giving the same text that encoded() produces.
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    std::erase(text, '=');
    return text;
}

std::string textOf(const Json& json) {
    return base64UrlOf(json.dump());
}

// The JSON behind an encoded code.
Json jsonOf(const std::string& encoded) {
    std::string base64 = encoded;
    std::replace(base64.begin(), base64.end(), '-', '+');
    std::replace(base64.begin(), base64.end(), '_', '/');
    // Restores padding to a multiple of four: a 22-character text gains two '=', and a length
    // already divisible by four gains none.
    base64.append((4 - base64.size() % 4) % 4, '=');
    const auto bytes = Platform::base64Decode(base64);
    EXPECT_TRUE(bytes.has_value()) << encoded;
    return Json::parse(bytes.value_or(Platform::Bytes{}));
}

TEST(PairingCodeTest, EncodesTheCompactJsonAsUnpaddedBase64Url) {
    const PairingCode code{.deviceName = "Mac",
                           .apiKey = "sk-qz-abc",
                           .macPublicKeyRaw = {1, 2, 3},
                           .sessionToken = "tok"};
    // {"deviceName":"Mac","apiKey":"sk-qz-abc","macPublicKeyRaw":"AQID","sessionToken":"tok"}
    EXPECT_EQ(code.encoded(), "eyJkZXZpY2VOYW1lIjoiTWFjIiwiYXBpS2V5Ijoic2stcXotYWJjIiwibWFjUHVibGlj"
                              "S2V5UmF3IjoiQVFJRCIsInNlc3Npb25Ub2tlbiI6InRvayJ9");
}

TEST(PairingCodeTest, RoundTripsWithAndWithoutOptionalMembers) {
    auto emptyTicket = requiredOnly();
    // An empty ticket is still a set value and must round-trip as distinct from an absent one.
    emptyTicket.irohTicket = "";
    auto unicode = withEverything();
    // Quotes, a slash and non-ASCII text test the escaping in the JSON.
    unicode.deviceName = "Lǐ's \"Mac\" 工作室 / 2";
    for (const auto& code : {requiredOnly(), withEverything(), emptyTicket, unicode}) {
        EXPECT_EQ(PairingCode::decode(code.encoded()), code) << code.encoded();
    }
}

TEST(PairingCodeTest, WritesOnlyTheMembersThatAreSet) {
    const auto required = jsonOf(requiredOnly().encoded());
    EXPECT_EQ(required.size(), 4U);
    for (const auto* key : {"deviceName", "apiKey", "macPublicKeyRaw", "sessionToken"}) {
        EXPECT_TRUE(required.contains(key)) << key;
    }
    // Inside the JSON the key is standard, padded base64: 32 bytes give 44 characters, the last
    // being '='.
    EXPECT_EQ(required["macPublicKeyRaw"], Platform::base64Encode(Platform::Bytes(32, 0xAB)));
    EXPECT_TRUE(required["macPublicKeyRaw"].get<std::string>().ends_with("="));

    auto hostOnly = requiredOnly();
    hostOnly.relayHost = "relay.example.org";
    const auto json = jsonOf(hostOnly.encoded());
    EXPECT_EQ(json["relayHost"], "relay.example.org");
    EXPECT_FALSE(json.contains("relayPort"));
    // A host without a port does not count as a relay.
    EXPECT_FALSE(hostOnly.hasRelay());

    const auto everything = jsonOf(withEverything().encoded());
    // Eight members are the four required ones plus relayHost, relayPort, irohTicket and
    // endpointId.
    EXPECT_EQ(everything.size(), 8U);
    EXPECT_TRUE(everything["relayPort"].is_number_integer());
}

TEST(PairingCodeTest, DerivesWhetherARemotePathIsKnown) {
    auto code = requiredOnly();
    EXPECT_FALSE(code.hasIroh());
    EXPECT_FALSE(code.hasRemote());
    // Any set ticket, even an empty one, counts as an iroh path.
    code.irohTicket = "";
    EXPECT_TRUE(code.hasIroh());
    EXPECT_TRUE(code.hasRemote());
    EXPECT_FALSE(code.hasRelay());

    auto relay = requiredOnly();
    relay.relayHost = "relay.example.org";
    relay.relayPort = 7443;
    EXPECT_TRUE(relay.hasRelay());
    EXPECT_TRUE(relay.hasRemote());
    EXPECT_FALSE(relay.hasIroh());
}

TEST(PairingCodeTest, EncodedTextUsesOnlyTheUrlSafeAlphabet) {
    bool sawReplacedCharacters = false;
    // Growing the name one '?' at a time shifts the byte alignment, so some lengths put '+', '/'
    // or '=' into the standard base64. sawReplacedCharacters confirms that at least one case
    // exercised the replacement.
    for (int length = 0; length < 24; ++length) {
        auto code = withEverything();
        code.deviceName = std::string(static_cast<std::size_t>(length), '?') + "~>";
        const auto standard = Platform::base64Encode(Platform::toBytes(Platform::encodeJson(code)));
        sawReplacedCharacters |= standard.find_first_of("+/=") != std::string::npos;
        const auto text = code.encoded();
        EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
        })) << text;
        EXPECT_EQ(PairingCode::decode(text), code);
    }
    EXPECT_TRUE(sawReplacedCharacters);
}

TEST(PairingCodeTest, AcceptsPaddedAndStandardBase64OfTheSameJson) {
    // Three lengths in a row give each JSON length remainder mod 3, so the standard text ends in
    // zero, one or two '='.
    for (int length = 0; length < 3; ++length) {
        auto code = requiredOnly();
        code.deviceName += std::string(static_cast<std::size_t>(length), '?');
        const auto standard = Platform::base64Encode(Platform::toBytes(Platform::encodeJson(code)));
        // padded keeps the '=' but uses the URL-safe alphabet, while standard keeps '+' and '/',
        // and decode must accept both.
        auto padded = standard;
        std::replace(padded.begin(), padded.end(), '+', '-');
        std::replace(padded.begin(), padded.end(), '/', '_');
        EXPECT_EQ(PairingCode::decode(standard), code) << standard;
        EXPECT_EQ(PairingCode::decode(padded), code) << padded;
    }
}

TEST(PairingCodeTest, IgnoresUnknownMembersAndReadsNullOptionalsAsAbsent) {
    // A null optional member reads as absent, and the unknown members version and extra are
    // ignored.
    auto json = Json::parse(R"({"deviceName":"Mac","apiKey":"k","macPublicKeyRaw":"AQID",
        "sessionToken":"t","relayHost":null,"relayPort":null,"irohTicket":"tk",
        "endpointId":null,"version":3,"extra":{"nested":[1,2]}})");
    const auto code = PairingCode::decode(textOf(json));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(code->macPublicKeyRaw, (Platform::Bytes{1, 2, 3}));
    EXPECT_EQ(code->irohTicket, "tk");
    EXPECT_EQ(code->relayHost, std::nullopt);
    EXPECT_EQ(code->relayPort, std::nullopt);
    EXPECT_EQ(code->endpointId, std::nullopt);
}

TEST(PairingCodeTest, RejectsTextsThatAreNotACode) {
    const auto valid = withEverything().encoded();
    auto remainderOne = valid;
    // A base64 length of 4n+1 cannot encode whole bytes, so decode must reject it whatever the
    // characters are.
    while (remainderOne.size() % 4 != 1) {
        remainderOne += 'A';
    }
    const std::vector<std::pair<std::string, std::string>> cases{
        {"empty text", ""},
        {"blank before", " " + valid},
        {"blank after", valid + " "},
        {"line break before", "\n" + valid},
        {"line break after", valid + "\n"},
        {"length leaving remainder 1", remainderOne},
        {"character outside base64url", valid.substr(0, 8) + "." + valid.substr(9)},
        {"asterisk", "*" + valid.substr(1)},
        {"padding inside", valid.substr(0, 4) + "=" + valid.substr(5)},
        {"bytes that are not JSON", base64UrlOf("hello, pairing")},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_EQ(PairingCode::decode(text), std::nullopt) << name;
    }
    // Dropping the final character either cuts the decoded JSON short or leaves an invalid length.
    EXPECT_EQ(PairingCode::decode(valid.substr(0, valid.size() - 1)), std::nullopt)
        << "truncated text";
}

TEST(PairingCodeTest, RejectsJsonThatIsNotAPairingCode) {
    const auto base = Json::parse(R"({"deviceName":"Mac","apiKey":"k","macPublicKeyRaw":"AQID",
        "sessionToken":"t"})");
    const auto without = [&](const char* key) {
        auto json = base;
        json.erase(key);
        return json;
    };
    const auto with = [&](const char* key, Json value) {
        auto json = base;
        json[key] = std::move(value);
        return json;
    };
    // Each case breaks one rule. The top level must be an object, and the four required members
    // must be present as strings. The key must be base64 text, optional members must have their
    // types, and a port must be a whole number.
    const std::vector<std::pair<std::string, Json>> cases{
        {"array", Json::array({base})},
        {"string", Json("Mac")},
        {"missing sessionToken", without("sessionToken")},
        {"missing deviceName", without("deviceName")},
        {"missing apiKey", without("apiKey")},
        {"missing macPublicKeyRaw", without("macPublicKeyRaw")},
        {"null sessionToken", with("sessionToken", nullptr)},
        {"numeric deviceName", with("deviceName", 7)},
        {"key not base64", with("macPublicKeyRaw", "not base64!")},
        {"key as array", with("macPublicKeyRaw", Json::array({1, 2, 3}))},
        {"port as string", with("relayPort", "7443")},
        {"port with fraction", with("relayPort", 7443.5)},
        {"ticket as number", with("irohTicket", 5)},
    };
    for (const auto& [name, json] : cases) {
        EXPECT_EQ(PairingCode::decode(textOf(json)), std::nullopt) << name;
    }

    // Truncated JSON: every proper prefix of a valid document fails.
    const auto document = base.dump();
    // The loop stops one short of the full length, so every prefix, the empty one included, is
    // incomplete JSON. The prefixes are sent as standard padded base64.
    for (std::size_t length = 0; length < document.size(); ++length) {
        auto text = Platform::base64Encode(Platform::toBytes(document.substr(0, length)));
        EXPECT_EQ(PairingCode::decode(text), std::nullopt) << document.substr(0, length);
    }
}

} // namespace
} // namespace Shared
