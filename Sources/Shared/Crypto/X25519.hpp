#pragma once

#include "Platform/SecretBytes.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace Shared {

// Curve25519 key agreement (RFC 7748) on raw 32-byte keys.
inline constexpr std::size_t x25519KeySize = 32;

using X25519PublicKey = std::array<std::uint8_t, x25519KeySize>;

// A new random private key.
Platform::SecretBytes x25519GeneratePrivateKey();

// The public key of a raw private key; CryptoError incorrectKeySize unless it is 32 bytes.
X25519PublicKey x25519PublicKey(std::span<const std::uint8_t> privateKey);

// The shared secret of a private key and a peer's public key: incorrectKeySize unless both are
// 32 bytes, underlyingCoreCryptoError when the agreement fails (a low-order peer key).
Platform::SecretBytes x25519SharedSecret(std::span<const std::uint8_t> privateKey,
                                         std::span<const std::uint8_t> peerPublicKey);

} // namespace Shared
