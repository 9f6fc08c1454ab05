// Feeds a relay connection's first bytes, in pieces whose sizes the input chooses, to the token
// frame reader: it must never crash, refuse exactly the frames that announce too long a token,
// and hand out the token and what followed the frame in its piece exactly as sent.
#include "Platform/Utf8.hpp"
#include "RelayCore/TcpRelay/RelayLimits.hpp"
#include "RelayCore/TcpRelay/TokenFrameReader.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

namespace {

using RelayCore::TokenFrameReader;

std::uint32_t announcedLength(std::span<const std::uint8_t> input) {
    return (std::uint32_t{input[0]} << 24) | (std::uint32_t{input[1]} << 16) |
           (std::uint32_t{input[2]} << 8) | std::uint32_t{input[3]};
}

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span input(data, size);
    const std::uint32_t maxTokenBytes = RelayCore::RelayLimits{}.maxTokenBytes;
    TokenFrameReader reader(maxTokenBytes);
    std::size_t offset = 0;
    while (offset < input.size()) {
        const std::size_t piece =
            std::min<std::size_t>(input.size() - offset, 1 + input[offset] % 64);
        const std::size_t pieceEnd = offset + piece;
        const auto result = reader.push(input.subspan(offset, piece));
        if (std::holds_alternative<TokenFrameReader::TokenTooLong>(result)) {
            // Refused as soon as the length field is complete, never later.
            check(pieceEnd >= 4 && offset < 4 && announcedLength(input) > maxTokenBytes);
            return 0;
        }
        if (const auto* frame = std::get_if<TokenFrameReader::TokenFrame>(&result)) {
            const std::size_t frameSize = std::size_t{4} + announcedLength(input);
            check(announcedLength(input) <= maxTokenBytes);
            check(pieceEnd >= frameSize && offset < frameSize);
            check(frame->token == Platform::decodeUtf8Lossy(input.subspan(4, frameSize - 4)));
            check(Platform::isValidUtf8(frame->token));
            const auto rest = input.subspan(frameSize, pieceEnd - frameSize);
            check(std::equal(rest.begin(), rest.end(), frame->rest.begin(), frame->rest.end()));
            return 0;
        }
        offset = pieceEnd;
    }
    // Nothing came out: the input holds no complete frame.
    check(input.size() < 4 || (announcedLength(input) <= maxTokenBytes &&
                               input.size() < std::size_t{4} + announcedLength(input)));
    return 0;
}
