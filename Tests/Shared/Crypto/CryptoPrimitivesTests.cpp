/*
 * Checks the low-level primitives against fixed known-answer vectors held as hex strings. These
 * cover X25519 public key derivation and agreement in both directions, HKDF-SHA256 expansion, and
 * ChaCha20-Poly1305 sealing and opening. The negative cases are a correctly sized peer key that
 * agreement refuses, and associated data that differs at open time. Hex conversion and failure
 * capture come from the shared crypto test support.
 */
#include "CryptoTestSupport.hpp"
#include "Shared/Crypto/ChaCha20Poly1305.hpp"
#include "Shared/Crypto/CryptoError.hpp"
#include "Shared/Crypto/Hkdf.hpp"
#include "Shared/Crypto/X25519.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace Shared {
namespace {

// RFC 7748, section 6.1.
constexpr std::string_view alicePrivate =
    "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a";
constexpr std::string_view alicePublic =
    "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a";
constexpr std::string_view bobPrivate =
    "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb";
constexpr std::string_view bobPublic =
    "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f";
// Both directions of the agreement must produce this same secret.
constexpr std::string_view sharedSecret =
    "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";

// Each private key must map to its published public key, and the agreement must be symmetric.
TEST(X25519Test, MatchesRfc7748KeyAgreementVectors) {
    EXPECT_EQ(toHex(x25519PublicKey(fromHex(alicePrivate))), alicePublic);
    EXPECT_EQ(toHex(x25519PublicKey(fromHex(bobPrivate))), bobPublic);
    EXPECT_EQ(toHex(x25519SharedSecret(fromHex(alicePrivate), fromHex(bobPublic)).bytes()),
              sharedSecret);
    EXPECT_EQ(toHex(x25519SharedSecret(fromHex(bobPrivate), fromHex(alicePublic)).bytes()),
              sharedSecret);
}

TEST(X25519Test, RejectsLowOrderPeerKey) {
    const std::vector<std::uint8_t> zeroPoint(32, 0);
    EXPECT_EQ(cryptoFailureOf([&] { x25519SharedSecret(fromHex(alicePrivate), zeroPoint); }),
              CryptoError::Kind::underlyingCoreCryptoError);
}

// Asks for 42 bytes, more than one 32-byte SHA-256 block, so the output needs a full first block
// plus 10 bytes of a second.
TEST(HkdfTest, MatchesRfc5869TestCase1) {
    const auto okm =
        hkdfSha256(fromHex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"),
                   fromHex("000102030405060708090a0b0c"), fromHex("f0f1f2f3f4f5f6f7f8f9"), 42);
    EXPECT_EQ(toHex(okm.bytes()), "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5"
                                  "bf34007208d5b887185865");
}

// RFC 8439, section 2.8.2.
struct AeadVector {
    // Default member initialisers give every test its own fresh copy of the vector.
    std::vector<std::uint8_t> key = fromHex("808182838485868788898a8b8c8d8e8f"
                                            "909192939495969798999a9b9c9d9e9f");
    std::vector<std::uint8_t> nonce = fromHex("070000004041424344454647");
    std::vector<std::uint8_t> associatedData = fromHex("50515253c0c1c2c3c4c5c6c7");
    std::string_view plaintext =
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
        "future, sunscreen would be it.";
    std::string ciphertext = "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d6"
                             "3dbea45e8ca9671282fafb69da92728b1a71de0a9e060b2905d6a5b67ecd3b36"
                             "92ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
                             "3ff4def08e4b7a9de576d26586cec64b6116";
    std::string tag = "1ae10b594f09e26a7e902ecbd0600691";

    // A byte view over the string literal, so it stays valid for as long as the program runs.
    std::span<const std::uint8_t> plaintextBytes() const { return bytesOf(plaintext); }
};

TEST(ChaCha20Poly1305Test, MatchesRfc8439AeadVector) {
    const AeadVector vector;
    const auto box = ChaCha20Poly1305::seal(vector.key, vector.nonce, vector.plaintextBytes(),
                                            vector.associatedData);
    // The sealed box is the 12-byte nonce followed by the ciphertext and the 16-byte tag, which is
    // why the expected hex is built by concatenating them.
    EXPECT_EQ(toHex(box), toHex(vector.nonce) + vector.ciphertext + vector.tag);

    // open takes no nonce argument, so it reads the nonce back from the front of the box.
    const auto opened = ChaCha20Poly1305::open(vector.key, box, vector.associatedData);
    EXPECT_TRUE(std::ranges::equal(opened, vector.plaintextBytes()));
}

// Associated data is authenticated but not stored in the box, so opening with empty associated
// data must fail with authenticationFailure.
TEST(ChaCha20Poly1305Test, RejectsChangedAssociatedData) {
    const AeadVector vector;
    const auto box = ChaCha20Poly1305::seal(vector.key, vector.nonce, vector.plaintextBytes(),
                                            vector.associatedData);
    EXPECT_EQ(cryptoFailureOf([&] { ChaCha20Poly1305::open(vector.key, box, {}); }),
              CryptoError::Kind::authenticationFailure);
}

} // namespace
} // namespace Shared
