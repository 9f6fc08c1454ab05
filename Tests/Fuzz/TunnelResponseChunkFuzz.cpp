// Decodes arbitrary bytes as a TunnelResponseChunk: only a DecodingError may come out, and whatever
// decodes must encode and decode again to an equal message.
#include "Platform/JsonCoding.hpp"
#include "Shared/RemoteMessages/TunnelResponseChunk.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto message =
            Platform::decodeJson<Shared::TunnelResponseChunk>(std::span(data, size));
        const auto again =
            Platform::decodeJson<Shared::TunnelResponseChunk>(Platform::encodeJson(message));
        if (!(again == message)) {
            __builtin_trap();
        }
    } catch (const Platform::DecodingError&) {
    }
    return 0;
}
