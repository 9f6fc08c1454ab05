/*
 * Splits a byte stream into payloads, each preceded by a 4-byte big-endian length, and keeps an
 * incomplete frame in buffer_ until later pushes complete it.
 */
#include "Shared/Crypto/FrameDecoder.hpp"

#include <string>

namespace Shared {

FrameDecoder::PayloadTooLarge::PayloadTooLarge(std::uint32_t announcedLength)
    : std::runtime_error("a frame announced " + std::to_string(announcedLength) +
                         " bytes of payload, more than the limit of " +
                         std::to_string(maxPayloadLength)),
      announcedLength_(announcedLength) {
}

std::vector<Platform::Bytes> FrameDecoder::push(std::span<const std::uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    std::vector<Platform::Bytes> payloads;
    std::size_t offset = 0;
    while (buffer_.size() - offset >= 4) {
        const auto* head = buffer_.data() + offset;
        // Bytes 00 00 01 00 announce 256 bytes, which makes a 260-byte frame; a zero length gives
        // an empty payload.
        const std::uint32_t length = std::uint32_t{head[0]} << 24 | std::uint32_t{head[1]} << 16 |
                                     std::uint32_t{head[2]} << 8 | std::uint32_t{head[3]};
        // The limit is checked as soon as the header arrives, before waiting for the body.
        if (length > maxPayloadLength) {
            throw PayloadTooLarge(length);
        }
        const std::size_t frameSize = std::size_t{4} + length;
        if (buffer_.size() - offset < frameSize) {
            break;
        }
        payloads.emplace_back(head + 4, head + frameSize);
        offset += frameSize;
    }
    // Consumed frames are erased once, after the loop, and what remains starts the next push.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset));
    return payloads;
}

} // namespace Shared
