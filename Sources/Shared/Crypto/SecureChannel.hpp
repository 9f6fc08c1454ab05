#pragma once

#include "Platform/Bytes.hpp"
#include "Platform/SecretBytes.hpp"

#include <cstdint>
#include <span>
#include <utility>

namespace Shared {

// Seals and opens standalone messages under one symmetric key with ChaCha20-Poly1305.
// A sealed box is nonce (12 bytes) | ciphertext | tag (16 bytes), 28 bytes longer than the
// plaintext, with no associated data.
class SecureChannel {
public:
    explicit SecureChannel(Platform::SecretBytes key) : key_(std::move(key)) {}

    const Platform::SecretBytes& key() const { return key_; }

    // Seals under a fresh random nonce. CryptoError incorrectKeySize unless the key is 32 bytes.
    Platform::Bytes seal(std::span<const std::uint8_t> plaintext) const;

    // CryptoError incorrectParameterSize for a box shorter than 28 bytes, authenticationFailure
    // for a box whose tag does not verify under this key.
    Platform::Bytes open(std::span<const std::uint8_t> box) const;

private:
    Platform::SecretBytes key_;
};

} // namespace Shared
