/*
 * Builds an endpoint's secret key from random or given bytes and derives from it the Ed25519
 * public key, signatures and an access secret, using GnuTLS and Nettle. Nothing is cached:
 * publicKey() recomputes the key on each call, and sign() calls it for every signature. Each copy
 * of a SecretKey zeroes its own bytes when destroyed.
 */
#include "P2P/Identity/SecretKey.hpp"

#include "P2P/TransportError.hpp"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <nettle/eddsa.h>

#include <algorithm>
#include <string_view>

namespace P2P {

namespace {

// Message of the HMAC that derives the access secret; changing it changes the access secret of
// every existing key.
constexpr std::string_view accessSecretLabel = "zembly p2p access secret v1";

}

SecretKey SecretKey::generate() {
    Bytes bytes{};
    // A nonzero result from gnutls_rnd throws, so a key is only returned from bytes the generator
    // filled.
    if (gnutls_rnd(GNUTLS_RND_KEY, bytes.data(), bytes.size()) != 0) {
        throw TransportError(TransportError::Kind::invalidKey, "no random bytes for a secret key");
    }
    return SecretKey(bytes);
}

SecretKey SecretKey::fromBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != size) {
        throw TransportError(TransportError::Kind::invalidKey,
                             "secret key must be 32 bytes, got " + std::to_string(bytes.size()));
    }
    Bytes key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return SecretKey(key);
}

SecretKey::~SecretKey() {
    // gnutls_memset zeroes the secret before the object's storage is reused.
    gnutls_memset(bytes_.data(), 0, bytes_.size());
}

EndpointId SecretKey::publicKey() const {
    EndpointId::Bytes publicKey{};
    ed25519_sha512_public_key(publicKey.data(), bytes_.data());
    return EndpointId(publicKey);
}

AccessSecret SecretKey::accessSecret() const {
    AccessSecret::Bytes derived{};
    // HMAC-SHA256 keyed with the secret over the fixed label, so one secret key always yields the
    // same access secret.
    if (gnutls_hmac_fast(GNUTLS_MAC_SHA256, bytes_.data(), bytes_.size(), accessSecretLabel.data(),
                         accessSecretLabel.size(), derived.data()) != 0) {
        throw TransportError(TransportError::Kind::invalidKey, "cannot derive the access secret");
    }
    return AccessSecret(derived);
}

SecretKey::Signature SecretKey::sign(std::span<const std::uint8_t> message) const {
    // Nettle's Ed25519 signing needs the public key as well as the secret, so it is derived afresh
    // here.
    auto publicKeyBytes = publicKey().bytes();
    Signature signature{};
    ed25519_sha512_sign(publicKeyBytes.data(), bytes_.data(), message.size(), message.data(),
                        signature.data());
    return signature;
}

} // namespace P2P
