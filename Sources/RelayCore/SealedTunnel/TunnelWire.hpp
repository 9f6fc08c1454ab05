#pragma once

#include "Platform/Bytes.hpp"
#include "Platform/JsonCoding.hpp"
#include "Shared/Crypto/FrameEncoder.hpp"
#include "Shared/Crypto/SecureChannel.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace RelayCore {

// The sealed frames both tunnel ends exchange after the client's key: a frame whose payload is
// the sealed box of a message's JSON, 32 bytes longer than the JSON.
class TunnelWire {
public:
    TunnelWire() = delete;

    // Throws the encoding or sealing error.
    template <typename Message>
    static Platform::Bytes sealedFrame(const Message& message,
                                       const Shared::SecureChannel& channel) {
        const std::string json = Platform::encodeJson(message);
        return Shared::FrameEncoder::encode(channel.seal(Platform::toBytes(json)));
    }

    // The message in a sealed frame's payload; throws when the box does not open or its JSON is
    // not a Message.
    template <typename Message>
    static Message openedMessage(std::span<const std::uint8_t> payload,
                                 const Shared::SecureChannel& channel) {
        const Platform::Bytes json = channel.open(payload);
        return Platform::decodeJson<Message>(std::span<const std::uint8_t>(json));
    }
};

} // namespace RelayCore
