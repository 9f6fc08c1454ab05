/*
 * Compares the lengths first, then every byte with OpenSSL's CRYPTO_memcmp, whose running time
 * does not depend on the contents.
 */
#include "Platform/ConstantTimeEqual.hpp"

#include <openssl/crypto.h>

namespace Platform {

bool constantTimeEqual(std::span<const std::byte> lhs, std::span<const std::byte> rhs) noexcept {
    return lhs.size() == rhs.size() &&
           (lhs.empty() || CRYPTO_memcmp(lhs.data(), rhs.data(), lhs.size()) == 0);
}

} // namespace Platform
