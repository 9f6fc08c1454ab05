#pragma once

#include "Platform/RandomSource.hpp"

namespace Platform {

// The system's generator (OpenSSL's DRBG, seeded from the kernel).
class SystemRandomSource final : public RandomSource {
public:
    static constexpr std::int32_t generatorFailure = -1;

    std::int32_t copyBytes(std::span<std::uint8_t> buffer) override;
};

// The process's system generator; it holds no state of its own.
RandomSource& systemRandomSource();

} // namespace Platform
