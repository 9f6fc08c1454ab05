/*
 * Exercises SecretServiceKeychain against the session's running Secret Service: add, copyMatching,
 * update and delete of items addressed by a service and an account. Each fixture instance draws a
 * random service name so runs do not see each other's items. TearDown deletes both items a test
 * may have made. The tests check status codes for missing and duplicate items, separation of
 * accounts and byte-exact storage. They also check that the secret-tool command finds an item by
 * its attributes.
 */
#include "Platform/SecretServiceKeychain.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <random>

namespace Platform {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// Checks success and presence itself, then copies the bytes; on absence it returns empty, so the
// caller's comparison fails with a readable value instead of dereferencing an empty optional.
std::vector<std::uint8_t> dataOf(const KeychainReadResult& result) {
    EXPECT_EQ(result.status, Keychain::success);
    EXPECT_TRUE(result.data.has_value());
    if (!result.data) {
        return {};
    }
    return {result.data->bytes().begin(), result.data->bytes().end()};
}

// Items under a service name of this test alone, removed again at the end.
class SecretServiceKeychainTest : public testing::Test {
protected:
    SecretServiceKeychain keychain;
    // Two random numbers appended to a fixed prefix make the service name unlikely to clash with
    // another run.
    std::string service = [] {
        std::random_device random;
        return "com.zembly.test.keychain." + std::to_string(random()) + std::to_string(random());
    }();
    KeychainItemAddress item{service, "api-key"};
    KeychainItemAddress otherItem{service, "first-party-key"};

    // Results are ignored: an item a test never added or already removed just reports not found.
    void TearDown() override {
        keychain.deleteItem(item);
        keychain.deleteItem(otherItem);
    }
};

TEST_F(SecretServiceKeychainTest, AMissingItemIsNotFoundForEveryOperation) {
    const auto read = keychain.copyMatching(item);
    EXPECT_EQ(read.status, Keychain::itemNotFound);
    EXPECT_FALSE(read.data.has_value());
    // update does not create an item; one must already exist.
    EXPECT_EQ(keychain.updateItem(item, bytesOf("x")), Keychain::itemNotFound);
    EXPECT_EQ(keychain.deleteItem(item), Keychain::itemNotFound);
}

TEST_F(SecretServiceKeychainTest, AddsOnceThenReportsADuplicateAndUpdates) {
    EXPECT_EQ(keychain.addItem(item, bytesOf("first")), Keychain::success);
    // The second add fails and leaves the first value in place, as the next read shows.
    EXPECT_EQ(keychain.addItem(item, bytesOf("second")), Keychain::duplicateItem);
    EXPECT_EQ(dataOf(keychain.copyMatching(item)), bytesOf("first"));

    EXPECT_EQ(keychain.updateItem(item, bytesOf("second")), Keychain::success);
    EXPECT_EQ(dataOf(keychain.copyMatching(item)), bytesOf("second"));

    EXPECT_EQ(keychain.deleteItem(item), Keychain::success);
    EXPECT_EQ(keychain.copyMatching(item).status, Keychain::itemNotFound);
    EXPECT_EQ(keychain.deleteItem(item), Keychain::itemNotFound);
}

TEST_F(SecretServiceKeychainTest, KeepsTwoAccountsOfOneServiceApart) {
    ASSERT_EQ(keychain.addItem(item, bytesOf("user key")), Keychain::success);
    ASSERT_EQ(keychain.addItem(otherItem, bytesOf("first-party key")), Keychain::success);
    EXPECT_EQ(dataOf(keychain.copyMatching(item)), bytesOf("user key"));
    EXPECT_EQ(dataOf(keychain.copyMatching(otherItem)), bytesOf("first-party key"));

    ASSERT_EQ(keychain.updateItem(otherItem, bytesOf("changed")), Keychain::success);
    ASSERT_EQ(keychain.deleteItem(otherItem), Keychain::success);
    EXPECT_EQ(dataOf(keychain.copyMatching(item)), bytesOf("user key"));
    EXPECT_EQ(keychain.copyMatching(otherItem).status, Keychain::itemNotFound);
}

TEST_F(SecretServiceKeychainTest, RoundTripsBinaryData) {
    std::vector<std::uint8_t> everyByte(256);
    for (std::size_t index = 0; index < everyByte.size(); ++index) {
        // Values run from 255 down to 0, so every byte value appears, NUL included, and the store
        // must not treat the data as text.
        everyByte[index] = static_cast<std::uint8_t>(255 - index); // invalid UTF-8, NULs inside
    }
    ASSERT_EQ(keychain.addItem(item, everyByte), Keychain::success);
    EXPECT_EQ(dataOf(keychain.copyMatching(item)), everyByte);

    const std::vector<std::uint8_t> zeros(32, 0);
    ASSERT_EQ(keychain.updateItem(item, zeros), Keychain::success);
    EXPECT_EQ(dataOf(keychain.copyMatching(item)), zeros);

    // Updating to no bytes must still leave an item that reads back as present and empty.
    ASSERT_EQ(keychain.updateItem(item, {}), Keychain::success);
    EXPECT_TRUE(dataOf(keychain.copyMatching(item)).empty());
}

// Another Secret Service client finds the item by its two attributes alone.
TEST_F(SecretServiceKeychainTest, ItemsAreVisibleToOtherSecretServiceClients) {
    ASSERT_EQ(keychain.addItem(item, bytesOf("sk-qz-visible")), Keychain::success);
    // Both values go inside single quotes for the shell; the service name is a fixed prefix and
    // digits.
    const auto command =
        "secret-tool lookup service '" + item.service + "' account '" + item.account + "'";
    // pclose runs on every way out of the test, a failed assertion included.
    const std::unique_ptr<FILE, int (*)(FILE*)> lookup(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(lookup, nullptr);
    std::string output;
    std::array<char, 256> buffer{};
    // Reads until fread returns zero at the end of output; the comparison expects no trailing
    // newline.
    while (const auto count = std::fread(buffer.data(), 1, buffer.size(), lookup.get())) {
        output.append(buffer.data(), count);
    }
    EXPECT_EQ(output, "sk-qz-visible");
}

} // namespace
} // namespace Platform
