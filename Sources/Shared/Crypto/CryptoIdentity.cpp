/*
 * Holds an X25519 key pair and derives per-peer session keys from it.
 */
#include "Shared/Crypto/CryptoIdentity.hpp"

#include "Shared/Crypto/Hkdf.hpp"

#include <string_view>

namespace Shared {
namespace {

constexpr std::string_view sessionKeyInfo = "Tindercrest-E2E-v1";
constexpr std::size_t sessionKeySize = 32;

} // namespace

// The public key is computed from privateKey_ in the initializer list, which relies on privateKey_
// being declared before publicKey_.
CryptoIdentity::CryptoIdentity()
    : privateKey_(x25519GeneratePrivateKey()), publicKey_(x25519PublicKey(privateKey_.bytes())) {
}

// The public key is derived from the raw span first, so if that throws the private key is never
// copied.
CryptoIdentity::CryptoIdentity(std::span<const std::uint8_t> rawPrivateKey)
    : publicKey_(x25519PublicKey(rawPrivateKey)) {
    privateKey_ = Platform::SecretBytes(rawPrivateKey);
}

Platform::Bytes CryptoIdentity::publicKeyRaw() const {
    return {publicKey_.begin(), publicKey_.end()};
}

Platform::SecretBytes CryptoIdentity::sessionKey(std::span<const std::uint8_t> peerPublicKeyRaw,
                                                 std::span<const std::uint8_t> context) const {
    const auto sharedSecret = x25519SharedSecret(privateKey_.bytes(), peerPublicKeyRaw);
    const std::span info(reinterpret_cast<const std::uint8_t*>(sessionKeyInfo.data()),
                         sessionKeyInfo.size());
    // HKDF uses the context as salt and a fixed info string, so two peers get the same 32 bytes
    // only when they pass the same context.
    return hkdfSha256(sharedSecret.bytes(), context, info, sessionKeySize);
}

} // namespace Shared
