/*
 * Checks CryptoIdentity, an X25519 key pair that derives 32-byte session keys bound to a context
 * value. The tests pin derivation to fixed expected outputs and check that two identities agree
 * under the same context and differ under another. They also cover restoring an identity from its
 * raw private key, and refusing keys of the wrong size or a peer key the agreement cannot use.
 * Failures are read through cryptoFailureOf, which yields the CryptoError kind.
 */
#include "CryptoTestSupport.hpp"
#include "Shared/Crypto/CryptoError.hpp"
#include "Shared/Crypto/CryptoIdentity.hpp"

#include <gtest/gtest.h>

namespace Shared {
namespace {

using Kind = CryptoError::Kind;

TEST(CryptoIdentityTest, DerivesTheSessionKeyFromSharedSecretContextAndLabel) {
    // RFC 7748's key pair; the expected key was computed with an independent HKDF-SHA256 of
    // the shared secret, salt "session-token-1", info "Tindercrest-E2E-v1".
    const CryptoIdentity alice(
        fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
    const auto bobPublic =
        fromHex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    EXPECT_EQ(toHex(alice.sessionKey(bobPublic, bytesOf("session-token-1")).bytes()),
              "2453459886f32513092892561da339b7fe0c41612e5c309f9e67b3d2dd1a56f6");
    // An empty context is accepted and gives a different key that is just as fixed.
    EXPECT_EQ(toHex(alice.sessionKey(bobPublic, {}).bytes()),
              "6c66662e0771fc451d3007e5fceab9b260d75198cf7e2c066f4baabca4aed459");
}

// Each side combines its own private key with the other's public key.
TEST(CryptoIdentityTest, BothSidesAgreeUnderOneContextAndDifferUnderAnother) {
    const CryptoIdentity alice;
    const CryptoIdentity bob;
    const auto aliceKey = alice.sessionKey(bob.publicKeyRaw(), bytesOf("token-a"));
    EXPECT_EQ(aliceKey.size(), 32U);
    EXPECT_EQ(aliceKey, bob.sessionKey(alice.publicKeyRaw(), bytesOf("token-a")));
    EXPECT_FALSE(aliceKey == bob.sessionKey(alice.publicKeyRaw(), bytesOf("token-b")));
}

TEST(CryptoIdentityTest, NewIdentitiesAreDistinctAndRestoreFromTheirRawKey) {
    const CryptoIdentity first;
    const CryptoIdentity second;
    EXPECT_NE(first.publicKeyRaw(), second.publicKeyRaw());
    EXPECT_EQ(first.privateKeyRaw().size(), 32U);
    EXPECT_EQ(first.publicKeyRaw().size(), 32U);

    // The public key is recomputed from the private key alone, so restoring needs only the 32
    // private bytes.
    const CryptoIdentity restored(first.privateKeyRaw().bytes());
    EXPECT_EQ(restored.publicKeyRaw(), first.publicKeyRaw());
    EXPECT_EQ(restored.privateKeyRaw(), first.privateKeyRaw());
}

TEST(CryptoIdentityTest, RejectsKeysOfTheWrongSize) {
    const CryptoIdentity identity;
    // Sizes one below, one above and zero are each rejected with incorrectKeySize, both in the
    // constructor and as the peer key.
    for (const std::size_t size : {0U, 31U, 33U}) {
        const std::vector<std::uint8_t> key(size, 0x42);
        EXPECT_EQ(cryptoFailureOf([&] { CryptoIdentity{key}; }), Kind::incorrectKeySize) << size;
        EXPECT_EQ(cryptoFailureOf([&] { identity.sessionKey(key, bytesOf("token")); }),
                  Kind::incorrectKeySize)
            << size;
    }
}

// The peer key has the right size, so this failure comes from the agreement step itself and is
// reported as underlyingCoreCryptoError rather than as a size error.
TEST(CryptoIdentityTest, FailsAgreementWithALowOrderPeerKey) {
    const CryptoIdentity identity;
    const std::vector<std::uint8_t> zeroPoint(32, 0);
    EXPECT_EQ(cryptoFailureOf([&] { identity.sessionKey(zeroPoint, bytesOf("token")); }),
              Kind::underlyingCoreCryptoError);
}

} // namespace
} // namespace Shared
