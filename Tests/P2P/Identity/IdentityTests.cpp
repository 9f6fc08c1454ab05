/*
 * Checks identity keys: a secret key built from fixed bytes must give the public key of a
 * published Ed25519 vector, and endpoint ids must round-trip through their hex text. Malformed
 * text and key bytes of the wrong length must throw TransportError. The last test checks that the
 * access secret depends only on the key bytes and that a proof verifies only under the same secret
 * and the same connection bytes.
 */
#include "P2P/Identity/HexText.hpp"
#include "P2P/Identity/SecretKey.hpp"
#include "P2P/TransportError.hpp"

#include <gtest/gtest.h>

using namespace P2P;

namespace {

SecretKey keyFromHex(const std::string& hex) {
    // fromHex's result is dereferenced directly, so callers pass well-formed hex only.
    return SecretKey::fromBytes(*fromHex(hex));
}

} // namespace

TEST(IdentityTests, PublicKeyMatchesTheEd25519TestVector) {
    // RFC 8032, section 7.1, test 1.
    auto key = keyFromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    EXPECT_EQ(key.publicKey().toString(),
              "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
}

TEST(IdentityTests, EndpointIdTextRoundTripsAndRejectsOtherText) {
    auto id = SecretKey::generate().publicKey();
    EXPECT_EQ(EndpointId::parse(id.toString()), id);
    // Upper-case hex is accepted, and toString gives it back in lower case.
    EXPECT_EQ(EndpointId::parse("D75A980182B10AB7D54BFED3C964073A0EE172F3DAA62325AF021A68F707511A")
                  .toString(),
              "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    // Rejected in turn: empty text, only 4 hex digits, a non-hex character, and 66 digits (one
    // byte too many).
    for (const char* text :
         {"", "d75a", "zz5a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
          "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a00"}) {
        EXPECT_THROW(EndpointId::parse(text), TransportError) << text;
    }
}

TEST(IdentityTests, SecretKeyNeedsExactly32Bytes) {
    // 31 and 33 bytes sit either side of the required 32.
    std::vector<std::uint8_t> bytes(31);
    EXPECT_THROW(SecretKey::fromBytes(bytes), TransportError);
    bytes.resize(33);
    EXPECT_THROW(SecretKey::fromBytes(bytes), TransportError);
}

TEST(IdentityTests, AccessSecretFollowsTheKeyAndProofsBindToTheirConnection) {
    auto key = SecretKey::generate();
    // Rebuilt from the same bytes, the key must give an equal access secret.
    auto same = SecretKey::fromBytes(key.bytes());
    auto other = SecretKey::generate();
    EXPECT_EQ(key.accessSecret(), same.accessSecret());
    EXPECT_NE(key.accessSecret(), other.accessSecret());

    // Two distinct 32-byte connection values; a proof made for connectionA must fail for
    // connectionB and under another key's secret.
    std::vector<std::uint8_t> connectionA(32, 0xaa);
    std::vector<std::uint8_t> connectionB(32, 0xbb);
    auto proof = key.accessSecret().proofFor(connectionA);
    EXPECT_TRUE(same.accessSecret().verifies(proof, connectionA));
    EXPECT_FALSE(key.accessSecret().verifies(proof, connectionB));
    EXPECT_FALSE(other.accessSecret().verifies(proof, connectionA));
}
