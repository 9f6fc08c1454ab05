#pragma once

#include "Platform/Bytes.hpp"

#include <cstdint>
#include <span>

namespace Shared {

// Frames a payload: its length as 4 bytes big-endian, then the payload.
class FrameEncoder {
public:
    FrameEncoder() = delete;

    // Throws std::length_error for a payload of 4 GiB or more.
    static Platform::Bytes encode(std::span<const std::uint8_t> payload);
};

} // namespace Shared
