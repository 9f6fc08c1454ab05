/*
 * Runs both crypto stores against the real Secret Service keychain. It checks that a new store
 * object on the same item loads the same value, that resetting the secret leaves the identity
 * alone, and that resetting a missing item does not throw. The final reset removes the new
 * identity, and the secret is already gone, so no item from this run is left behind.
 */
#include "Platform/SecretServiceKeychain.hpp"
#include "Shared/Crypto/CryptoIdentityStore.hpp"
#include "Shared/Crypto/IrohSecretStore.hpp"

#include <gtest/gtest.h>

#include <random>

namespace Shared {
namespace {

// A service name of its own for every run, so parallel runs never share items.
std::string uniqueService() {
    std::random_device random;
    // Two random values make the service name unique to this run.
    return "com.zembly.test.identity." + std::to_string(random()) + std::to_string(random());
}

TEST(CryptoStoresSecretServiceTest, KeepTheIdentityAndTheSecretAcrossStoreObjects) {
    Platform::SecretServiceKeychain keychain;
    const auto service = uniqueService();
    const CryptoIdentityStore identities(keychain, service, "curve25519-private");
    const IrohSecretStore secrets(keychain, service, "iroh-secret");

    const auto identity = identities.loadOrCreate();
    const auto secret = secrets.loadOrCreate();
    EXPECT_EQ(
        CryptoIdentityStore(keychain, service, "curve25519-private").loadOrCreate().publicKeyRaw(),
        identity.publicKeyRaw());
    EXPECT_EQ(IrohSecretStore(keychain, service, "iroh-secret").loadOrCreate(), secret);

    secrets.reset();
    EXPECT_FALSE(secrets.loadOrCreate() == secret);
    EXPECT_EQ(identities.loadOrCreate().publicKeyRaw(), identity.publicKeyRaw());

    identities.reset();
    secrets.reset();
    EXPECT_NO_THROW(identities.reset());
    EXPECT_NE(identities.loadOrCreate().publicKeyRaw(), identity.publicKeyRaw());
    identities.reset();
}

} // namespace
} // namespace Shared
