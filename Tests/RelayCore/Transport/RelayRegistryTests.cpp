/*
 * Checks RelayRegistry without TLS. current decodes the raw JSON cached under cacheKey, and
 * anything not of the expected shape yields an empty list rather than a partial one. usableRelays
 * is run against a plain-HTTP fake server, where only URLs that are relay URLs and get an HTTP
 * answer survive.
 */
#include "Fixtures/FakeModelServer.hpp"
#include "RelayCore/Transport/RelayRegistry.hpp"
#include "Support/RunAwaitable.hpp"
#include "Support/TemporaryDefaults.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

using PlatformTests::TemporaryDefaults;
using RelayCore::RelayRegistry;

TEST(RelayRegistryTests, CurrentDecodesTheCachedList) {
    using List = std::vector<std::string>;
    // version may be a number, null or absent, and extra keys are ignored; a string version,
    // non-array relays, non-string entries, a top-level array or text that is not JSON each give
    // an empty list.
    const std::pair<std::optional<std::string>, List> cases[] = {
        {std::nullopt, {}},
        {R"({"relays": ["https://a.example.net", "https://b.example.net"]})",
         {"https://a.example.net", "https://b.example.net"}},
        {R"({"version": 3, "relays": ["https://a.example.net"], "other": true})",
         {"https://a.example.net"}},
        {R"({"version": null, "relays": []})", {}},
        {R"({"version": 3})", {}},
        {R"({"version": "3", "relays": ["https://a.example.net"]})", {}},
        {R"({"relays": "https://a.example.net"})", {}},
        {R"({"relays": [1]})", {}},
        {R"(["https://a.example.net"])", {}},
        {"not json", {}},
    };
    for (const auto& [cached, expected] : cases) {
        TemporaryDefaults defaults;
        if (cached) {
            defaults->setData(RelayRegistry::cacheKey, {cached->begin(), cached->end()});
        }
        EXPECT_EQ(RelayRegistry::current(*defaults), expected) << cached.value_or("(absent)");
    }
    // No relays are built in; the list comes only from the cache.
    EXPECT_TRUE(RelayRegistry::defaultRelays().empty());
}

TEST(RelayRegistryTests, OnlyARelayUrlThatGetsAnHttpAnswerIsUsable) {
    Fixtures::FakeModelServer server; // answers every path, 404 where it has nothing
    PlatformTests::TemporaryFolder folder;
    // A file URL has readable content, yet reading a file is no HTTP response.
    std::ofstream(folder.path() / "relays.json") << "{}";
    const auto address = "127.0.0.1:" + std::to_string(server.port()) + "/";
    const std::pair<std::string, bool> cases[] = {
        {"http://" + address, true},
        {"HTTP://" + address, true},
        // Answered, yet no relay URL: the relay map would refuse it.
        {"http://user@" + address, false},
        // Answers that are no HTTP responses.
        {"file://" + (folder.path() / "relays.json").string(), false},
        {address, false}, // no scheme
    };
    Platform::HttpClient client;
    for (const auto& [url, usable] : cases) {
        auto result =
            PlatformTests::runAwaitable(RelayRegistry::usableRelays({url}, {client, std::nullopt}));
        EXPECT_EQ(result.size(), usable ? 1U : 0U) << url;
    }
}
