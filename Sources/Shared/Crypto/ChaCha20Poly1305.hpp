#pragma once

#include "Platform/Bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace Shared {

// The ChaCha20-Poly1305 authenticated cipher (RFC 8439) in its combined form:
// nonce (12 bytes) | ciphertext (as long as the plaintext) | tag (16 bytes).
// A nonce must never be used twice under one key: messages are sealed through SecureChannel,
// which draws a fresh random nonce for each box.
struct ChaCha20Poly1305 {
    static constexpr std::size_t keySize = 32;
    static constexpr std::size_t nonceSize = 12;
    static constexpr std::size_t tagSize = 16;
    static constexpr std::size_t overhead = nonceSize + tagSize;

    // Encrypts under the given nonce. CryptoError incorrectKeySize for a key that is not 32
    // bytes, incorrectParameterSize for a nonce that is not 12.
    static Platform::Bytes seal(std::span<const std::uint8_t> key,
                                std::span<const std::uint8_t> nonce,
                                std::span<const std::uint8_t> plaintext,
                                std::span<const std::uint8_t> associatedData = {});

    // Verifies and decrypts a combined box. CryptoError incorrectParameterSize for a box shorter
    // than 28 bytes, incorrectKeySize for a key that is not 32 bytes, authenticationFailure for
    // a tag that does not verify.
    static Platform::Bytes open(std::span<const std::uint8_t> key,
                                std::span<const std::uint8_t> box,
                                std::span<const std::uint8_t> associatedData = {});
};

} // namespace Shared
