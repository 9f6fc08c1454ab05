/*
 * Fills buffers from OpenSSL's RAND_bytes behind the RandomSource interface and hands out one
 * process-wide instance.
 */
#include "Platform/SystemRandomSource.hpp"

#include <openssl/rand.h>

#include <climits>

namespace Platform {

std::int32_t SystemRandomSource::copyBytes(std::span<std::uint8_t> buffer) {
    if (buffer.empty()) {
        return 0;
    }
    // RAND_bytes takes an int length, so a larger buffer fails as a whole instead of being cut
    // short.
    if (buffer.size() > INT_MAX ||
        RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) {
        return generatorFailure;
    }
    return 0;
}

RandomSource& systemRandomSource() {
    static SystemRandomSource source;
    return source;
}

} // namespace Platform
