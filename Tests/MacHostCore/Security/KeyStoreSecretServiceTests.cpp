/*
 * Runs KeyStore against the platform's Secret Service keychain. Two accounts under one throwaway
 * service are created, overwritten and deleted without touching each other. A second KeyStore on
 * the same account loads the stored key rather than making a new one.
 */
#include "MacHostCore/Security/KeyStore.hpp"
#include "Platform/SecretServiceKeychain.hpp"

#include <gtest/gtest.h>

#include <random>

namespace MacHostCore {
namespace {

// A service name of its own for every run, so parallel runs never share items.
std::string uniqueService() {
    std::random_device random;
    // Two draws are joined so the name carries more random digits.
    return "com.zembly.test.keystore." + std::to_string(random()) + std::to_string(random());
}

TEST(KeyStoreSecretServiceTest, KeepsTheKeysOfTwoAccountsInTheSecretService) {
    Platform::SecretServiceKeychain keychain;
    const auto service = uniqueService();
    const KeyStore userKey(keychain, service, "api-key");
    const KeyStore firstPartyKey(keychain, service, "first-party-key");

    EXPECT_EQ(userKey.readAPIKey(), std::nullopt);
    const auto created = userKey.loadOrCreateAPIKey();
    EXPECT_EQ(KeyStore(keychain, service, "api-key").loadOrCreateAPIKey(), created);
    EXPECT_EQ(firstPartyKey.readAPIKey(), std::nullopt);

    firstPartyKey.saveAPIKey("sk-qz-old");
    firstPartyKey.saveAPIKey("sk-qz-new");
    EXPECT_EQ(firstPartyKey.readAPIKey(), "sk-qz-new");
    EXPECT_EQ(userKey.readAPIKey(), created);

    userKey.deleteAPIKey();
    firstPartyKey.deleteAPIKey();
    // Deleting an item that is already gone must not throw.
    EXPECT_NO_THROW(userKey.deleteAPIKey());
    EXPECT_EQ(userKey.readAPIKey(), std::nullopt);
}

} // namespace
} // namespace MacHostCore
