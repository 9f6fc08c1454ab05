/*
 * Owns secret bytes in a vector, wipes them with OPENSSL_cleanse before the destructor releases
 * the storage, and compares two values through constantTimeEqual.
 */
#include "Platform/SecretBytes.hpp"

#include "Platform/ConstantTimeEqual.hpp"

#include <openssl/crypto.h>

#include <utility>

namespace Platform {

// The vector value-initialises its elements, so the bytes start at zero.
SecretBytes::SecretBytes(std::size_t size) : bytes_(size) {
}

SecretBytes::SecretBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {
}

SecretBytes::SecretBytes(const SecretBytes& other) : bytes_(other.bytes_) {
}

// Copy-and-swap: the by-value argument takes over the old bytes and wipes them when it is
// destroyed.
SecretBytes& SecretBytes::operator=(SecretBytes other) noexcept {
    std::swap(bytes_, other.bytes_);
    return *this;
}

SecretBytes::~SecretBytes() {
    // An empty vector, such as a moved-from one, has nothing to wipe.
    if (!bytes_.empty()) {
        OPENSSL_cleanse(bytes_.data(), bytes_.size());
    }
}

bool operator==(const SecretBytes& lhs, const SecretBytes& rhs) {
    return constantTimeEqual(std::span(lhs.data(), lhs.size()), std::span(rhs.data(), rhs.size()));
}

} // namespace Platform
