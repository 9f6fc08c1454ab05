/*
 * Tests CryptoIdentityStore and IrohSecretStore over an InMemoryKeychain, which lets the tests
 * plant items and force status codes. A typed fixture runs the shared behaviour against both
 * stores: reset, an item that reports success but holds no data, and other statuses passed through
 * as unexpectedStatus. Separate tests then cover where the stores differ. The identity store fails
 * on a stored key of the wrong size and leaves it in place, while the secret store replaces such a
 * secret. A failing random source leaves nothing stored, and separate accounts stay apart.
 */
#include "CryptoTestSupport.hpp"
#include "Platform/InMemoryKeychain.hpp"
#include "Shared/Crypto/CryptoError.hpp"
#include "Shared/Crypto/CryptoIdentityStore.hpp"
#include "Shared/Crypto/IrohSecretStore.hpp"

#include <gtest/gtest.h>

namespace Shared {
namespace {

using Platform::InMemoryKeychain;
using Platform::Keychain;
using Platform::KeychainItemAddress;
using Platform::SecretBytes;

// Both items share one service and differ only by account.
const KeychainItemAddress identityItem{"com.zembly.identity", "curve25519-private"};
const KeychainItemAddress secretItem{"com.zembly.identity", "iroh-secret"};

// Returns the raw stored bytes, records a test failure if the lookup status is not success, and
// returns an empty vector when there is no data.
std::vector<std::uint8_t> storedBytes(InMemoryKeychain& keychain,
                                      const KeychainItemAddress& address) {
    const auto result = keychain.copyMatching(address);
    EXPECT_EQ(result.status, Keychain::success);
    if (!result.data) {
        return {};
    }
    return {result.data->bytes().begin(), result.data->bytes().end()};
}

template <class Store>
std::optional<typename Store::KeychainError> keychainFailureOf(const Store& store,
                                                               void (*operation)(const Store&)) {
    // Only the store's KeychainError is caught; any other exception escapes and fails the test.
    // nullopt means nothing was thrown.
    try {
        operation(store);
    } catch (const typename Store::KeychainError& error) {
        return error;
    }
    return std::nullopt;
}

// The behaviour both stores share, run against each of them.
template <class Store>
struct StoreTraits;

// Maps each store type to the keychain item that the fixture builds it on.
template <>
struct StoreTraits<CryptoIdentityStore> {
    static const KeychainItemAddress& item() { return identityItem; }
};

template <>
struct StoreTraits<IrohSecretStore> {
    static const KeychainItemAddress& item() { return secretItem; }
};

template <class Store>
class CryptoStoreTest : public testing::Test {
protected:
    using Error = typename Store::KeychainError;
    // Declared before store, so the keychain is constructed before the store that is built on it.
    InMemoryKeychain keychain;
    Store store{keychain, StoreTraits<Store>::item().service, StoreTraits<Store>::item().account};

    // Static wrappers match the plain function-pointer type that keychainFailureOf takes.
    static void load(const Store& target) { target.loadOrCreate(); }
    static void reset(const Store& target) { target.reset(); }
};

using Stores = testing::Types<CryptoIdentityStore, IrohSecretStore>;
TYPED_TEST_SUITE(CryptoStoreTest, Stores);

// Reset succeeds when the item does not exist, and after a create it leaves the item absent.
TYPED_TEST(CryptoStoreTest, ResetOfAMissingItemSucceedsAndRemovesAStoredOne) {
    EXPECT_NO_THROW(this->store.reset());
    this->store.loadOrCreate();
    this->store.reset();
    EXPECT_EQ(this->keychain.copyMatching(StoreTraits<TypeParam>::item()).status,
              Keychain::itemNotFound);
}

// An item that reads back without data is reported as corruptedData, and the load neither deletes
// nor replaces it.
TYPED_TEST(CryptoStoreTest, SuccessWithoutDataIsCorruptedDataAndLeavesTheItem) {
    using StoreError = typename TestFixture::Error;
    this->keychain.storeItemWithoutData(StoreTraits<TypeParam>::item());
    EXPECT_EQ(keychainFailureOf(this->store, &TestFixture::load),
              StoreError(StoreError::Kind::corruptedData));
    EXPECT_EQ(this->keychain.copyMatching(StoreTraits<TypeParam>::item()).status,
              Keychain::success);
}

// Each forced status, including the arbitrary -1, must come back unchanged inside unexpectedStatus
// from both load and reset.
TYPED_TEST(CryptoStoreTest, PassesOnEveryOtherKeychainStatus) {
    using StoreError = typename TestFixture::Error;
    for (const auto status : {Keychain::interactionNotAllowed, Keychain::notAvailable, -1}) {
        this->keychain.failEveryCallWith(status);
        EXPECT_EQ(keychainFailureOf(this->store, &TestFixture::load),
                  StoreError(StoreError::Kind::unexpectedStatus, status));
        EXPECT_EQ(keychainFailureOf(this->store, &TestFixture::reset),
                  StoreError(StoreError::Kind::unexpectedStatus, status));
    }
}

TEST(CryptoIdentityStoreTest, CreatesOnceThenLoadsTheSameIdentity) {
    InMemoryKeychain keychain;
    const CryptoIdentityStore store(keychain, identityItem.service, identityItem.account);
    const auto created = store.loadOrCreate();
    // The keychain holds the raw private key bytes of the identity that was returned.
    EXPECT_EQ(storedBytes(keychain, identityItem),
              std::vector(created.privateKeyRaw().bytes().begin(),
                          created.privateKeyRaw().bytes().end()));
    EXPECT_EQ(store.loadOrCreate().publicKeyRaw(), created.publicKeyRaw());

    store.reset();
    EXPECT_NE(store.loadOrCreate().publicKeyRaw(), created.publicKeyRaw());
}

// A 31-byte key is refused on every load rather than replaced, and the stored bytes stay as they
// were.
TEST(CryptoIdentityStoreTest, AStoredKeyOfTheWrongSizeFailsEveryLoadAndStaysInPlace) {
    InMemoryKeychain keychain;
    const std::vector<std::uint8_t> shortKey(31, 7);
    ASSERT_EQ(keychain.addItem(identityItem, shortKey), Keychain::success);
    const CryptoIdentityStore store(keychain, identityItem.service, identityItem.account);
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(cryptoFailureOf([&] { store.loadOrCreate(); }),
                  CryptoError::Kind::incorrectKeySize);
    }
    EXPECT_EQ(storedBytes(keychain, identityItem), shortKey);
}

// A generator that never fills the buffer.
struct FailingRandomSource final : Platform::RandomSource {
    // Writes nothing and returns -9, which the secret store must report as its unexpectedStatus
    // value.
    std::int32_t copyBytes(std::span<std::uint8_t>) override { return -9; }
};

TEST(IrohSecretStoreTest, CreatesOnceThenLoadsTheSameSecret) {
    InMemoryKeychain keychain;
    const IrohSecretStore store(keychain, secretItem.service, secretItem.account);
    const auto created = store.loadOrCreate();
    EXPECT_EQ(created.size(), 32U);
    EXPECT_EQ(store.loadOrCreate(), created);

    store.reset();
    EXPECT_FALSE(store.loadOrCreate() == created);
}

// A 16-byte secret is overwritten with a fresh 32-byte one, which is stored and returned again on
// the next load.
TEST(IrohSecretStoreTest, ReplacesAStoredSecretOfTheWrongSize) {
    InMemoryKeychain keychain;
    const std::vector<std::uint8_t> shortSecret(16, 7);
    ASSERT_EQ(keychain.addItem(secretItem, shortSecret), Keychain::success);
    const IrohSecretStore store(keychain, secretItem.service, secretItem.account);

    const auto replaced = store.loadOrCreate();
    EXPECT_EQ(replaced.size(), 32U);
    EXPECT_EQ(SecretBytes(storedBytes(keychain, secretItem)), replaced);
    EXPECT_EQ(store.loadOrCreate(), replaced);
}

// Only the size of a stored secret is checked, so any stored 32-byte value is returned as it is.
TEST(IrohSecretStoreTest, ReturnsAStored32ByteSecretUnchecked) {
    InMemoryKeychain keychain;
    const std::vector<std::uint8_t> zeros(32, 0);
    ASSERT_EQ(keychain.addItem(secretItem, zeros), Keychain::success);
    const IrohSecretStore store(keychain, secretItem.service, secretItem.account);
    EXPECT_EQ(store.loadOrCreate(), SecretBytes(zeros));
}

TEST(IrohSecretStoreTest, AFailingRandomSourceStoresNothing) {
    InMemoryKeychain keychain;
    FailingRandomSource random;
    const IrohSecretStore store(keychain, secretItem.service, secretItem.account, random);
    // The unary plus turns the captureless lambda into the function pointer that keychainFailureOf
    // expects.
    EXPECT_EQ(
        keychainFailureOf(
            store, +[](const IrohSecretStore& s) { s.loadOrCreate(); }),
        IrohSecretStore::KeychainError(IrohSecretStore::KeychainError::Kind::unexpectedStatus, -9));
    // Generation fails before anything is written, so no item exists afterwards.
    EXPECT_EQ(keychain.copyMatching(secretItem).status, Keychain::itemNotFound);
}

// Two accounts under one service hold separate secrets, and resetting one leaves the other's
// secret in place.
TEST(IrohSecretStoreTest, StoresOfTwoAccountsAreKeptApart) {
    InMemoryKeychain keychain;
    const IrohSecretStore first(keychain, secretItem.service, "first");
    const IrohSecretStore second(keychain, secretItem.service, "second");
    const auto firstSecret = first.loadOrCreate();
    EXPECT_FALSE(second.loadOrCreate() == firstSecret);
    second.reset();
    EXPECT_EQ(first.loadOrCreate(), firstSecret);
}

} // namespace
} // namespace Shared
