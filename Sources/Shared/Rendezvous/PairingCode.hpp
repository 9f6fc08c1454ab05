#pragma once

#include "Platform/Bytes.hpp"
#include "Platform/JsonCoding.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Shared {

// Everything a phone needs to reach and use this computer. Its text form is the base64url of
// its JSON, without padding; it is an encoding, not a cipher.
struct PairingCode {
    std::string deviceName;
    std::string apiKey;
    Platform::Bytes macPublicKeyRaw;
    std::string sessionToken;
    std::optional<std::string> relayHost = std::nullopt;
    std::optional<std::int64_t> relayPort = std::nullopt;
    std::optional<std::string> irohTicket = std::nullopt;
    std::optional<std::string> endpointId = std::nullopt;

    // A ticket is set (an empty one counts).
    bool hasIroh() const { return irohTicket.has_value(); }
    // Both relay host and port are set.
    bool hasRelay() const { return relayHost.has_value() && relayPort.has_value(); }
    bool hasRemote() const { return hasIroh() || hasRelay(); }

    // The text form: only letters, digits, "-" and "_". Never fails (empty if writing fails).
    std::string encoded() const;

    // The code of a text form; none for anything else. Padded base64url and standard base64 of
    // the same JSON are accepted; nothing is trimmed.
    static std::optional<PairingCode> decode(std::string_view text);

    friend bool operator==(const PairingCode&, const PairingCode&) = default;
};

} // namespace Shared

template <>
struct Platform::JsonCoding<Shared::PairingCode> {
    static Json encode(const Shared::PairingCode& code);
    static Shared::PairingCode decode(const Json& json, const CodingPath& path);
};
