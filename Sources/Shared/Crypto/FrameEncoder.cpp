/*
 * Builds one frame as a single buffer, the payload's length as four big-endian bytes and then the
 * payload, which FrameDecoder can cut back out of a stream.
 */
#include "Shared/Crypto/FrameEncoder.hpp"

#include <limits>
#include <stdexcept>

namespace Shared {

Platform::Bytes FrameEncoder::encode(std::span<const std::uint8_t> payload) {
    if (payload.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("a frame's payload must be shorter than 4 GiB");
    }
    const auto length = static_cast<std::uint32_t>(payload.size());
    Platform::Bytes frame;
    frame.reserve(4 + payload.size());
    // The highest byte goes first: a 300-byte payload gives the header 00 00 01 2C.
    frame.push_back(static_cast<std::uint8_t>(length >> 24));
    frame.push_back(static_cast<std::uint8_t>(length >> 16));
    frame.push_back(static_cast<std::uint8_t>(length >> 8));
    frame.push_back(static_cast<std::uint8_t>(length));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

} // namespace Shared
