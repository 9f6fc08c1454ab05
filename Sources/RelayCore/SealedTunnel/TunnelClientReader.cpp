/*
 * Decodes pieces of the client's byte stream into frames and opens each one as a response chunk.
 * It latches the first error, so every later push returns no chunks and the same failure.
 */
#include "RelayCore/SealedTunnel/TunnelClientReader.hpp"

#include "RelayCore/SealedTunnel/TunnelWire.hpp"

namespace RelayCore {

TunnelClientReader::Reading TunnelClientReader::push(std::span<const std::uint8_t> bytes) {
    Reading reading;
    if (!failure_) {
        try {
            for (const auto& frame : decoder_.push(bytes)) {
                reading.chunks.push_back(
                    TunnelWire::openedMessage<Shared::TunnelResponseChunk>(frame, channel_));
            }
        } catch (...) {
            failure_ = std::current_exception();
        }
    }
    reading.failure = failure_;
    return reading;
}

} // namespace RelayCore
