/*
 * Accumulates a relay connection's first bytes across `push` calls until the length field and the
 * token it announces are whole. It then hands back the token as text, along with the rest of that
 * piece.
 */
#include "RelayCore/TcpRelay/TokenFrameReader.hpp"

#include "Platform/Utf8.hpp"

#include <algorithm>

namespace RelayCore {
namespace {

constexpr std::size_t lengthFieldSize = 4;

std::uint32_t readBigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

} // namespace

TokenFrameReader::Result TokenFrameReader::push(std::span<const std::uint8_t> bytes) {
    // The length field first, then exactly the token it announces: nothing past the frame is
    // copied in.
    const auto take = [&](std::size_t wanted) {
        // Takes only what is missing up to `wanted`, so a piece that runs past the frame leaves
        // its tail in `bytes`.
        const std::size_t count = std::min(wanted - frame_.size(), bytes.size());
        frame_.insert(frame_.end(), bytes.begin(),
                      bytes.begin() + static_cast<std::ptrdiff_t>(count));
        bytes = bytes.subspan(count);
        return frame_.size() == wanted;
    };
    if (frame_.size() < lengthFieldSize && !take(lengthFieldSize)) {
        return Incomplete{};
    }
    const std::uint32_t tokenLength = readBigEndian32(frame_.data());
    if (tokenLength > maxTokenBytes_) {
        return TokenTooLong{};
    }
    // For example, pieces {0,0} then {0,3,'a','b','c','d'}: the second piece completes the length
    // (3), takes 'abc' and returns rest {'d'}. A length of 0 completes at once with an empty
    // token.
    if (!take(lengthFieldSize + tokenLength)) {
        return Incomplete{};
    }
    return TokenFrame{Platform::decodeUtf8Lossy(std::span(frame_).subspan(lengthFieldSize)),
                      std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

} // namespace RelayCore
