/*
 * Wraps OpenSSL's X25519 in three functions over raw byte spans: generating a private key,
 * deriving its public key, and agreeing on a shared secret with a peer. Each raw key is checked to
 * be 32 bytes before OpenSSL sees it, then imported into an owning EVP_PKEY handle. Each OpenSSL
 * failure, and each output of a length other than 32, becomes a CryptoError. Private keys and
 * secrets come back as SecretBytes; the public key comes back as a plain array.
 */
#include "Shared/Crypto/X25519.hpp"

#include "Shared/Crypto/CryptoError.hpp"
#include "Shared/Crypto/OpenSslHandles.hpp"

namespace Shared {
namespace {

// The check runs before OpenSSL is called, so a wrong length reports incorrectKeySize with the
// length actually given.
void requireKeySize(std::span<const std::uint8_t> key, const char* what) {
    if (key.size() != x25519KeySize) {
        throw CryptoError(CryptoError::Kind::incorrectKeySize, std::string(what) +
                                                                   " must be 32 bytes, not " +
                                                                   std::to_string(key.size()));
    }
}

EvpPkeyPtr privateKeyOf(std::span<const std::uint8_t> raw) {
    requireKeySize(raw, "X25519 private key");
    EvpPkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, raw.data(), raw.size()));
    if (!key) {
        throw CryptoError::fromOpenSsl("X25519 private key");
    }
    return key;
}

EvpPkeyPtr publicKeyOf(std::span<const std::uint8_t> raw) {
    requireKeySize(raw, "X25519 public key");
    EvpPkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, raw.data(), raw.size()));
    if (!key) {
        throw CryptoError::fromOpenSsl("X25519 public key");
    }
    return key;
}

} // namespace

Platform::SecretBytes x25519GeneratePrivateKey() {
    // EVP_PKEY_Q_keygen returns null on failure, and the check below turns that into a
    // CryptoError.
    EvpPkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519"));
    Platform::SecretBytes raw(x25519KeySize);
    // The length goes in as the buffer's capacity and comes back as the count of bytes written;
    // any count but 32 is treated as a failure.
    std::size_t length = raw.size();
    if (!key || EVP_PKEY_get_raw_private_key(key.get(), raw.mutableBytes().data(), &length) != 1 ||
        length != x25519KeySize) {
        throw CryptoError::fromOpenSsl("X25519 key generation");
    }
    return raw;
}

X25519PublicKey x25519PublicKey(std::span<const std::uint8_t> privateKey) {
    // Importing the private key validates its size first, so a 31-byte key never reaches
    // EVP_PKEY_get_raw_public_key.
    const auto key = privateKeyOf(privateKey);
    X25519PublicKey raw{};
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &length) != 1 ||
        length != x25519KeySize) {
        throw CryptoError::fromOpenSsl("X25519 public key");
    }
    return raw;
}

Platform::SecretBytes x25519SharedSecret(std::span<const std::uint8_t> privateKey,
                                         std::span<const std::uint8_t> peerPublicKey) {
    const auto own = privateKeyOf(privateKey);
    const auto peer = publicKeyOf(peerPublicKey);
    // The context is built on our own private key; the peer's public key is attached to it by
    // derive_set_peer below.
    EvpPkeyCtxPtr context(EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
    Platform::SecretBytes secret(x25519KeySize);
    std::size_t length = secret.size();
    // The || chain runs each step only after the previous one succeeded, so the first failure
    // throws; a derived secret shorter than 32 bytes also counts as a failure.
    if (!context || EVP_PKEY_derive_init(context.get()) != 1 ||
        EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1 ||
        EVP_PKEY_derive(context.get(), secret.mutableBytes().data(), &length) != 1 ||
        length != x25519KeySize) {
        throw CryptoError::fromOpenSsl("X25519 key agreement");
    }
    return secret;
}

} // namespace Shared
