#include "RelayCore/Transport/RelayRegistry.hpp"
#include "TemporaryDefaults.hpp"

#include <gtest/gtest.h>

using RelayCore::RelayRegistry;

TEST(RelayRegistryTests, CurrentDecodesTheCachedList) {
    using List = std::vector<std::string>;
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
    EXPECT_TRUE(RelayRegistry::defaultRelays().empty());
}
