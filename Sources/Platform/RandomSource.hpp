#pragma once

#include <cstdint>
#include <span>

namespace Platform {

// A cryptographically secure source of random bytes.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // Fills the buffer; returns 0 on success or a negative status when the bytes were not filled.
    virtual std::int32_t copyBytes(std::span<std::uint8_t> buffer) = 0;
};

} // namespace Platform
