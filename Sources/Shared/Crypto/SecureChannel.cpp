/*
 * Seals with a nonce drawn from the system random source, and opens by handing the whole box to
 * ChaCha20Poly1305, which reads the nonce from its front. The channel keeps no state besides its
 * key.
 */
#include "Shared/Crypto/SecureChannel.hpp"

#include "Platform/SystemRandomSource.hpp"
#include "Shared/Crypto/ChaCha20Poly1305.hpp"
#include "Shared/Crypto/CryptoError.hpp"

#include <array>

namespace Shared {

Platform::Bytes SecureChannel::seal(std::span<const std::uint8_t> plaintext) const {
    std::array<std::uint8_t, ChaCha20Poly1305::nonceSize> nonce{};
    // Sealing must stop when no random nonce comes: a repeated nonce under the same key breaks
    // ChaCha20-Poly1305.
    if (Platform::systemRandomSource().copyBytes(nonce) != 0) {
        throw CryptoError(CryptoError::Kind::underlyingCoreCryptoError,
                          "the random source gave no nonce");
    }
    return ChaCha20Poly1305::seal(key_.bytes(), nonce, plaintext);
}

Platform::Bytes SecureChannel::open(std::span<const std::uint8_t> box) const {
    return ChaCha20Poly1305::open(key_.bytes(), box);
}

} // namespace Shared
