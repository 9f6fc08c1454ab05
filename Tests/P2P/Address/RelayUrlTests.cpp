/*
 * Checks RelayUrl parsing and RelayMap insertion against one shared table. Each row gives a URL
 * and either its expected reading or the tag of the reason it is refused.
 */
#include "P2P/Address/RelayMap.hpp"
#include "P2P/Address/RelayUrl.hpp"
#include "P2P/TransportError.hpp"
#include "RelayUrlTable.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <variant>

using namespace P2P;

namespace P2P {
// Lets gtest print a RelayUrl in failure messages.
void PrintTo(const RelayUrl& url, std::ostream* out) {
    *out << (url.tls ? "tls " : "plain ") << url.host << " port " << url.port;
}
} // namespace P2P

namespace {

// Where the URL points, or why it was refused.
std::variant<RelayUrl, std::string> readingOf(const char* url) {
    try {
        return RelayUrl::parse(url);
    } catch (const TransportError& error) {
        // An error of another kind is reported, but its message is still returned so the table
        // check can go on.
        EXPECT_EQ(error.kind(), TransportError::Kind::invalidRelayUrl) << url;
        return std::string(error.what());
    }
}

} // namespace

TEST(RelayUrlTests, ARelayUrlReadsAsTheTableSays) {
    for (const auto& [url, reading, refused] : relayUrlTable()) {
        const auto read = readingOf(url);
        if (reading) {
            EXPECT_EQ(read, decltype(read)(*reading)) << url;
        } else if (const auto* why = std::get_if<std::string>(&read)) {
            // Refusal reasons appear in parentheses in the message, so the tag must match a whole
            // reason rather than a fragment of some other word.
            EXPECT_NE(why->find(std::string("(") + refused + ")"), std::string::npos)
                << url << ": " << *why;
        } else {
            ADD_FAILURE() << "read \"" << url << "\" as " << testing::PrintToString(read);
        }
    }
}

TEST(RelayUrlTests, ARelayMapTakesTheUrlsTheTableReadsAndKeepsTheirText) {
    for (const auto& [url, reading, refused] : relayUrlTable()) {
        RelayMap map;
        if (!reading) {
            // A URL the parser refuses must be refused by the map as well.
            EXPECT_THROW(map.insert({url, std::nullopt, std::nullopt}), TransportError) << url;
            continue;
        }
        try {
            map.insert({url, std::nullopt, std::nullopt});
        } catch (const TransportError& error) {
            ADD_FAILURE() << error.what();
            continue;
        }
        ASSERT_EQ(map.relays().size(), 1U) << url;
        // The text goes into tickets as it stands.
        EXPECT_EQ(map.relays()[0].url, url);
    }
}
