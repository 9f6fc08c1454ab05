/*
 * Turns a pairing code into URL-safe text and back, and defines its JSON form. encoded writes the
 * JSON, base64-encodes the bytes, swaps '+' and '/' for '-' and '_', and drops the '=' padding.
 * decode reverses the swaps, pads the text back to a multiple of four, base64-decodes it and reads
 * the JSON. It answers none whenever a step fails. The four optional fields appear in the JSON
 * only when set.
 */
#include "Shared/Rendezvous/PairingCode.hpp"

#include "Platform/Base64.hpp"

#include <algorithm>

namespace Shared {

std::string PairingCode::encoded() const {
    std::string text;
    try {
        text = Platform::base64Encode(Platform::toBytes(Platform::encodeJson(*this)));
    } catch (const Platform::EncodingError&) {
        return {};
    }
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    // In base64, '=' only ever appears as trailing padding, so removing every one drops just that
    // padding.
    std::erase(text, '=');
    return text;
}

std::optional<PairingCode> PairingCode::decode(std::string_view text) {
    std::string base64(text);
    // Standard base64 already uses '+' and '/', so these swaps leave it unchanged; that is why
    // both alphabets are accepted.
    std::replace(base64.begin(), base64.end(), '-', '+');
    std::replace(base64.begin(), base64.end(), '_', '/');
    // For example, 22 characters leave a remainder of 2, so two '=' are added to reach 24. Text
    // that is already a multiple of four, padded or not, gets nothing added.
    if (const auto remainder = base64.size() % 4; remainder != 0) {
        base64.append(4 - remainder, '=');
    }
    const auto json = Platform::base64Decode(base64);
    if (!json) {
        return std::nullopt;
    }
    try {
        return Platform::decodeJson<PairingCode>(std::span<const std::uint8_t>(*json));
    } catch (const Platform::DecodingError&) {
        return std::nullopt;
    }
}

} // namespace Shared

namespace Platform {

Json JsonCoding<Shared::PairingCode>::encode(const Shared::PairingCode& code) {
    JsonObjectWriter object;
    object.encode("deviceName", code.deviceName);
    object.encode("apiKey", code.apiKey);
    object.encode("macPublicKeyRaw", code.macPublicKeyRaw);
    object.encode("sessionToken", code.sessionToken);
    object.encodeIfPresent("relayHost", code.relayHost);
    object.encodeIfPresent("relayPort", code.relayPort);
    object.encodeIfPresent("irohTicket", code.irohTicket);
    object.encodeIfPresent("endpointId", code.endpointId);
    return std::move(object).take();
}

Shared::PairingCode JsonCoding<Shared::PairingCode>::decode(const Json& json,
                                                            const CodingPath& path) {
    const JsonObjectReader object(json, path);
    // Required fields use decode. Optional ones use decodeIfPresent, so a code without relay or
    // iroh parts still reads.
    return {
        .deviceName = object.decode<std::string>("deviceName"),
        .apiKey = object.decode<std::string>("apiKey"),
        .macPublicKeyRaw = object.decode<Bytes>("macPublicKeyRaw"),
        .sessionToken = object.decode<std::string>("sessionToken"),
        .relayHost = object.decodeIfPresent<std::string>("relayHost"),
        .relayPort = object.decodeIfPresent<std::int64_t>("relayPort"),
        .irohTicket = object.decodeIfPresent<std::string>("irohTicket"),
        .endpointId = object.decodeIfPresent<std::string>("endpointId"),
    };
}

} // namespace Platform
