#pragma once

#include "Shared/Crypto/FrameDecoder.hpp"
#include "Shared/Crypto/SecureChannel.hpp"
#include "Shared/RemoteMessages/TunnelResponseChunk.hpp"

#include <cstdint>
#include <exception>
#include <span>
#include <utility>
#include <vector>

namespace RelayCore {

// What the tunnel client reads from its relay connection: sealed answer chunks. Answers carry
// no request id, so the first one that cannot be read (a frame longer than allowed, a box that
// does not open, JSON that is not a chunk) ends the reading: what follows it could be taken for
// the next request's answers. Not synchronised.
class TunnelClientReader {
public:
    explicit TunnelClientReader(Shared::SecureChannel channel) : channel_(std::move(channel)) {}

    struct Reading {
        // The chunks of the frames completed by this piece, in order, up to the first that
        // cannot be read.
        std::vector<Shared::TunnelResponseChunk> chunks;
        // Why the next answer cannot be read; set once, and again on every later piece.
        std::exception_ptr failure;
    };

    // Takes the next piece of the connection's bytes.
    Reading push(std::span<const std::uint8_t> bytes);

private:
    Shared::SecureChannel channel_;
    Shared::FrameDecoder decoder_;
    std::exception_ptr failure_;
};

} // namespace RelayCore
