#pragma once

#include "Platform/Bytes.hpp"
#include "Platform/SecretBytes.hpp"
#include "Shared/Crypto/X25519.hpp"

#include <cstdint>
#include <span>

namespace Shared {

// A device's long-term Curve25519 key-agreement key pair.
class CryptoIdentity {
public:
    // An identity with a new random private key.
    CryptoIdentity();
    // The identity of a raw 32-byte private key; CryptoError incorrectKeySize otherwise.
    explicit CryptoIdentity(std::span<const std::uint8_t> rawPrivateKey);

    const Platform::SecretBytes& privateKeyRaw() const { return privateKey_; }
    Platform::Bytes publicKeyRaw() const;

    // The 32-byte session key shared with the holder of the peer's public key: HKDF-SHA256 of
    // the X25519 shared secret, salted with the context. CryptoError for a peer key that is not
    // 32 bytes or a key agreement that fails.
    Platform::SecretBytes sessionKey(std::span<const std::uint8_t> peerPublicKeyRaw,
                                     std::span<const std::uint8_t> context) const;

private:
    Platform::SecretBytes privateKey_;
    X25519PublicKey publicKey_;
};

} // namespace Shared
