/*
 * Tests KeyStore over an in-memory keychain, along with the static key generator. A fixture gives
 * each test an empty keychain and a store on one fixed item. Keychain failures are injected
 * through the keychain itself, and random bytes come from a source that repeats a fixed pattern,
 * so keys are predictable. Errors are compared as whole KeyStoreError values, kind and status
 * together.
 */
#include "MacHostCore/Security/KeyStore.hpp"
#include "Platform/InMemoryKeychain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace MacHostCore {
namespace {

using Platform::InMemoryKeychain;
using Platform::Keychain;
using Platform::KeychainItemAddress;
using Kind = KeyStoreError::Kind;

const KeychainItemAddress apiKeyItem{"com.zembly.mac", "api-key"};

// Runs the operation and returns the KeyStoreError it threw, or nullopt when it returns normally;
// any other exception passes through to the test.
template <class Operation>
std::optional<KeyStoreError> keyStoreFailureOf(Operation&& operation) {
    try {
        operation();
    } catch (const KeyStoreError& error) {
        return error;
    }
    return std::nullopt;
}

// A generator that repeats a fixed pattern, or fails with a status.
struct FixedRandomSource final : Platform::RandomSource {
    std::vector<std::uint8_t> pattern;
    std::int32_t status = 0;

    // Fills the buffer by cycling through the pattern, which must not be empty while status is 0.
    // With a nonzero status the buffer is left as it was and the status is returned.
    std::int32_t copyBytes(std::span<std::uint8_t> buffer) override {
        for (std::size_t index = 0; status == 0 && index < buffer.size(); ++index) {
            buffer[index] = pattern[index % pattern.size()];
        }
        return status;
    }
};

class KeyStoreTest : public testing::Test {
protected:
    InMemoryKeychain keychain;
    // Declared after keychain, so the keychain exists when the store is built from it.
    KeyStore store{keychain, apiKeyItem.service, apiKeyItem.account};
};

TEST_F(KeyStoreTest, AMissingItemReadsAsNoneAndDeletesWithoutError) {
    EXPECT_EQ(store.readAPIKey(), std::nullopt);
    EXPECT_NO_THROW(store.deleteAPIKey());
}

TEST_F(KeyStoreTest, ASecondSaveReplacesTheKey) {
    store.saveAPIKey("sk-qz-first");
    store.saveAPIKey("sk-qz-second");
    EXPECT_EQ(store.readAPIKey(), "sk-qz-second");
    store.deleteAPIKey();
    EXPECT_EQ(store.readAPIKey(), std::nullopt);
}

TEST_F(KeyStoreTest, ReadsEmptyDataAsTheEmptyText) {
    // An item that is present but holds no bytes must read as the empty text, not as a missing
    // key.
    ASSERT_EQ(keychain.addItem(apiKeyItem, {}), Keychain::success);
    EXPECT_EQ(store.readAPIKey(), "");
}

TEST_F(KeyStoreTest, DataThatIsNotUtf8IsCorruptedAndASaveRepairsIt) {
    const std::vector<std::vector<std::uint8_t>> invalid{
        {0xFF},                   // never in UTF-8
        {'a', 0xC3},              // truncated sequence
        {0xC0, 0xAF},             // overlong form
        {0xED, 0xA0, 0x80},       // surrogate
        {0xF4, 0x90, 0x80, 0x80}, // above U+10FFFF
    };
    for (const auto& data : invalid) {
        // Each pass removes the previous bad item, so the add starts from no item.
        keychain.deleteItem(apiKeyItem);
        ASSERT_EQ(keychain.addItem(apiKeyItem, data), Keychain::success);
        EXPECT_EQ(keyStoreFailureOf([&] { store.readAPIKey(); }),
                  KeyStoreError(Kind::corruptedData));
    }
    store.saveAPIKey("sk-qz-repaired");
    EXPECT_EQ(store.readAPIKey(), "sk-qz-repaired");

    const std::string multilingual = "clé-密钥-🔑";
    store.saveAPIKey(multilingual);
    EXPECT_EQ(store.readAPIKey(), multilingual);
}

TEST_F(KeyStoreTest, LoadOrCreateMakesOneKeyAndKeepsIt) {
    const auto created = store.loadOrCreateAPIKey();
    // 38 characters is the six-character "sk-qz-" prefix plus 32 encoded characters.
    EXPECT_EQ(created.size(), 38U);
    EXPECT_EQ(store.loadOrCreateAPIKey(), created);
    EXPECT_EQ(store.readAPIKey(), created);
}

TEST_F(KeyStoreTest, ReplaceSavesANewKeyInPlaceOfTheStoredOne) {
    const auto first = store.loadOrCreateAPIKey();
    const auto replaced = store.replaceAPIKey();
    EXPECT_NE(replaced, first);
    EXPECT_EQ(replaced.size(), 38U);
    EXPECT_EQ(store.readAPIKey(), replaced);
    // With nothing stored, the replacement is simply the first key.
    store.deleteAPIKey();
    const auto fresh = store.replaceAPIKey();
    EXPECT_EQ(store.readAPIKey(), fresh);
}

TEST_F(KeyStoreTest, PassesOnOtherKeychainStatusesAndCreatesNothing) {
    // Every keychain call now returns this status, and each public operation must report it
    // unchanged as unexpectedStatus.
    keychain.failEveryCallWith(Keychain::interactionNotAllowed);
    const KeyStoreError locked(Kind::unexpectedStatus, Keychain::interactionNotAllowed);
    EXPECT_EQ(keyStoreFailureOf([&] { store.readAPIKey(); }), locked);
    EXPECT_EQ(keyStoreFailureOf([&] { store.loadOrCreateAPIKey(); }), locked);
    EXPECT_EQ(keyStoreFailureOf([&] { store.replaceAPIKey(); }), locked);
    EXPECT_EQ(keyStoreFailureOf([&] { store.saveAPIKey("sk-qz-x"); }), locked);
    EXPECT_EQ(keyStoreFailureOf([&] { store.deleteAPIKey(); }), locked);
    // With failures turned off, the item is still missing, so none of the failed calls left a key
    // behind.
    keychain.failEveryCallWith(std::nullopt);
    EXPECT_EQ(store.readAPIKey(), std::nullopt);
}

TEST_F(KeyStoreTest, StoresOfTwoAccountsAreKeptApart) {
    const KeyStore firstParty(keychain, apiKeyItem.service, "first-party-key");
    store.saveAPIKey("sk-qz-user");
    firstParty.saveAPIKey("sk-qz-first-party");
    EXPECT_EQ(store.readAPIKey(), "sk-qz-user");
    firstParty.deleteAPIKey();
    EXPECT_EQ(store.readAPIKey(), "sk-qz-user");
    EXPECT_EQ(firstParty.readAPIKey(), std::nullopt);
}

TEST(GenerateAPIKeyTest, EncodesTheRandomBytesAsUrlSafeBase64AfterThePrefix) {
    struct Case {
        std::vector<std::uint8_t> pattern;
        std::string key;
    };
    // 24 random bytes encode into exactly 32 URL-safe base64 characters with no padding, which is
    // the whole part after the prefix.
    const std::vector<Case> cases{
        {{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
          0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17},
         "sk-qz-AAECAwQFBgcICQoLDA0ODxAREhMUFRYX"},
        {{0xFB, 0xEF, 0xBE}, "sk-qz-" + std::string(32, '-')},
        {{0xFF}, "sk-qz-" + std::string(32, '_')},
    };
    for (const auto& [pattern, key] : cases) {
        FixedRandomSource random;
        random.pattern = pattern;
        EXPECT_EQ(KeyStore::generateAPIKey(random), key);
    }
}

// Checks the length, prefix and alphabet of 64 keys from the default random source, and that no
// two of them are equal.
TEST(GenerateAPIKeyTest, MakesDistinctKeysOfTheDocumentedShape) {
    std::set<std::string> keys;
    for (int index = 0; index < 64; ++index) {
        const auto key = KeyStore::generateAPIKey();
        ASSERT_EQ(key.size(), 38U);
        ASSERT_TRUE(key.starts_with("sk-qz-"));
        EXPECT_TRUE(std::all_of(key.begin() + 6, key.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
        })) << key;
        keys.insert(key);
    }
    EXPECT_EQ(keys.size(), 64U);
}

TEST(GenerateAPIKeyTest, AFailingRandomSourceMakesNoKey) {
    FixedRandomSource random;
    // The source's failing status must come back inside the error as unexpectedStatus.
    random.status = -9;
    EXPECT_EQ(keyStoreFailureOf([&] { KeyStore::generateAPIKey(random); }),
              KeyStoreError(Kind::unexpectedStatus, -9));
}

} // namespace
} // namespace MacHostCore
