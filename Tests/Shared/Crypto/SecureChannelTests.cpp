/*
 * Tests SecureChannel, which seals plaintext into a box and opens boxes sealed by the other end. A
 * box begins with a 12-byte nonce and is always 28 bytes longer than its plaintext, which leaves
 * 16 bytes for ciphertext overhead beyond the nonce. Both ends derive one key from their own
 * identity, the other's raw public key and a shared session token. Any change to the box's bits or
 * length, or any difference in token or peer, must fail authentication.
 */
#include "CryptoTestSupport.hpp"
#include "Shared/Crypto/CryptoError.hpp"
#include "Shared/Crypto/CryptoIdentity.hpp"
#include "Shared/Crypto/SecureChannel.hpp"

#include <gtest/gtest.h>

namespace Shared {
namespace {

using Kind = CryptoError::Kind;

// Two ends of one connection, keyed from two identities and a session token.
struct ChannelPair {
    CryptoIdentity host;
    CryptoIdentity client;
    // Members are initialized in declaration order, so host and client exist before either end is
    // keyed. Each side pairs its own identity with the other's public key under the same token, so
    // the two keys must match for the round trips to pass.
    SecureChannel hostEnd{host.sessionKey(client.publicKeyRaw(), bytesOf("token-1"))};
    SecureChannel clientEnd{client.sessionKey(host.publicKeyRaw(), bytesOf("token-1"))};
};

TEST(SecureChannelTest, OpensWhatThePeerSealedInBothDirections) {
    const ChannelPair pair;
    const auto message = bytesOf("{\"model\":\"llama3\"}");
    const auto box = pair.clientEnd.seal(message);
    // The 28 extra bytes are the 12-byte nonce plus the remaining authentication overhead.
    EXPECT_EQ(box.size(), message.size() + 28);
    EXPECT_TRUE(std::ranges::equal(pair.hostEnd.open(box), message));
    EXPECT_TRUE(std::ranges::equal(pair.clientEnd.open(pair.hostEnd.seal(message)), message));
}

TEST(SecureChannelTest, SealsAnEmptyPlaintextIntoA28ByteBox) {
    const ChannelPair pair;
    const auto box = pair.hostEnd.seal({});
    EXPECT_EQ(box.size(), 28U);
    EXPECT_TRUE(pair.clientEnd.open(box).empty());
}

TEST(SecureChannelTest, DrawsAFreshNonceForEveryBox) {
    const ChannelPair pair;
    const auto message = bytesOf("same text");
    const auto first = pair.hostEnd.seal(message);
    const auto second = pair.hostEnd.seal(message);
    EXPECT_NE(first, second);
    // The first 12 bytes hold the nonce, and two seals of the same text must differ there.
    EXPECT_FALSE(std::equal(first.begin(), first.begin() + 12, second.begin()));
    EXPECT_TRUE(std::ranges::equal(pair.clientEnd.open(first), message));
    EXPECT_TRUE(std::ranges::equal(pair.clientEnd.open(second), message));
}

TEST(SecureChannelTest, RejectsBoxesShorterThanNonceAndTag) {
    const ChannelPair pair;
    // 27 is one byte short of the 28-byte minimum. The length is checked before authentication, so
    // these sizes report incorrectParameterSize rather than authenticationFailure.
    for (const std::size_t size : {0U, 1U, 12U, 27U}) {
        const std::vector<std::uint8_t> box(size, 0);
        EXPECT_EQ(cryptoFailureOf([&] { pair.hostEnd.open(box); }), Kind::incorrectParameterSize)
            << size;
    }
}

TEST(SecureChannelTest, RejectsEveryFlippedBitInNonceCiphertextAndTag) {
    const ChannelPair pair;
    // The empty message covers a box made only of nonce and tag.
    for (const auto message : {std::string_view{}, std::string_view{"hello"}}) {
        const auto box = pair.hostEnd.seal(bytesOf(message));
        for (std::size_t bit = 0; bit < box.size() * 8; ++bit) {
            auto tampered = box;
            // For example, bit 10 flips the mask 1 << 2 in byte 1.
            tampered[bit / 8] ^= static_cast<std::uint8_t>(1U << (bit % 8));
            EXPECT_EQ(cryptoFailureOf([&] { pair.clientEnd.open(tampered); }),
                      Kind::authenticationFailure)
                << "bit " << bit << " of a " << box.size() << "-byte box";
        }
    }
}

TEST(SecureChannelTest, RejectsTruncatedAndExtendedBoxes) {
    const ChannelPair pair;
    const auto box = pair.hostEnd.seal(bytesOf("a longer message to cut short"));
    const std::vector<std::uint8_t> truncated(box.begin(), box.end() - 1);
    // Dropping the first byte shifts the nonce, yet the box stays long enough to reach
    // authentication and fail there.
    const std::vector<std::uint8_t> withoutFirstByte(box.begin() + 1, box.end());
    auto extended = box;
    extended.push_back(0);
    for (const auto& changed : {truncated, withoutFirstByte, extended}) {
        EXPECT_EQ(cryptoFailureOf([&] { pair.clientEnd.open(changed); }),
                  Kind::authenticationFailure);
    }
}

TEST(SecureChannelTest, RejectsBoxesSealedUnderAnotherContextOrPeer) {
    const ChannelPair pair;
    const auto box = pair.hostEnd.seal(bytesOf("secret"));
    const SecureChannel otherToken(
        pair.client.sessionKey(pair.host.publicKeyRaw(), bytesOf("token-2")));
    const SecureChannel otherPeer(
        pair.client.sessionKey(CryptoIdentity().publicKeyRaw(), bytesOf("token-1")));
    EXPECT_EQ(cryptoFailureOf([&] { otherToken.open(box); }), Kind::authenticationFailure);
    EXPECT_EQ(cryptoFailureOf([&] { otherPeer.open(box); }), Kind::authenticationFailure);
}

TEST(SecureChannelTest, RejectsKeysThatAreNot32Bytes) {
    const std::vector<std::uint8_t> shortKey(16, 1);
    // The constructor accepts a 16-byte key, and the size is only checked when the key is used, by
    // seal and by open alike.
    const SecureChannel channel{Platform::SecretBytes(shortKey)};
    // 40 bytes passes the box-length check, so the key size is what fails.
    const std::vector<std::uint8_t> box(40, 0);
    EXPECT_EQ(cryptoFailureOf([&] { channel.seal(bytesOf("x")); }), Kind::incorrectKeySize);
    EXPECT_EQ(cryptoFailureOf([&] { channel.open(box); }), Kind::incorrectKeySize);
}

} // namespace
} // namespace Shared
