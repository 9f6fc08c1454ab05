// Pairing codes come from QR codes and pasted text. Reads the input both as a code's text and
// as its JSON: any input must decode or fail cleanly, and whatever decodes must survive a round
// trip through its text form unchanged.
#include "Platform/JsonCoding.hpp"
#include "Shared/Rendezvous/PairingCode.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace {

bool isBase64UrlCharacter(char character) {
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
           (character >= '0' && character <= '9') || character == '-' || character == '_';
}

void expectRoundTrip(const Shared::PairingCode& code) {
    const std::string text = code.encoded();
    const auto again = Shared::PairingCode::decode(text);
    if (!std::all_of(text.begin(), text.end(), isBase64UrlCharacter) || !again ||
        !(*again == code)) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span input(data, size);
    if (const auto code = Shared::PairingCode::decode(
            std::string_view(reinterpret_cast<const char*>(data), size))) {
        expectRoundTrip(*code);
    }
    try {
        expectRoundTrip(Platform::decodeJson<Shared::PairingCode>(input));
    } catch (const Platform::DecodingError&) {
    }
    return 0;
}
