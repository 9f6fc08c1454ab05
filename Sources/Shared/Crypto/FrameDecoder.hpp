#pragma once

#include "Platform/Bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace Shared {

// Cuts a byte stream into the payloads of its frames (4-byte big-endian length, then payload),
// whatever the pieces the bytes arrive in. One decoder per stream; not synchronised.
class FrameDecoder {
public:
    // The largest payload a peer may announce: 32 MiB.
    static constexpr std::uint32_t maxPayloadLength = 32 * 1024 * 1024;

    // A peer announced a longer payload than maxPayloadLength. The stream cannot be read further.
    class PayloadTooLarge : public std::runtime_error {
    public:
        explicit PayloadTooLarge(std::uint32_t announcedLength);
        std::uint32_t announcedLength() const noexcept { return announcedLength_; }

    private:
        std::uint32_t announcedLength_;
    };

    // Appends the bytes and returns the payloads of all frames now complete, in order. Throws
    // PayloadTooLarge once a frame announces too long a payload (then on every call; frames
    // completed by the same call are not returned): the stream must end.
    std::vector<Platform::Bytes> push(std::span<const std::uint8_t> bytes);

private:
    Platform::Bytes buffer_;
};

} // namespace Shared
