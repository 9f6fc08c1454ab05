// Feeds arbitrary bytes, in pieces whose sizes the input chooses, to a frame decoder: it must
// never crash, and the payloads it hands out, framed again, must be exactly the start of the input.
#include "Shared/Crypto/FrameDecoder.hpp"
#include "Shared/Crypto/FrameEncoder.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span input(data, size);
    Shared::FrameDecoder decoder;
    Platform::Bytes reframed;
    std::size_t offset = 0;
    while (offset < input.size()) {
        const std::size_t piece =
            std::min<std::size_t>(input.size() - offset, 1 + input[offset] % 64);
        try {
            for (const auto& payload : decoder.push(input.subspan(offset, piece))) {
                const auto frame = Shared::FrameEncoder::encode(payload);
                reframed.insert(reframed.end(), frame.begin(), frame.end());
            }
        } catch (const Shared::FrameDecoder::PayloadTooLarge&) {
            return 0;
        }
        offset += piece;
    }
    if (reframed.size() > input.size() ||
        !std::equal(reframed.begin(), reframed.end(), input.begin())) {
        __builtin_trap();
    }
    return 0;
}
