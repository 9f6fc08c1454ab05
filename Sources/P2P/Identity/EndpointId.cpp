/*
 * Converts endpoint ids to and from hex text, and checks Ed25519 signatures with Nettle using the
 * id's bytes as the public key.
 */
#include "P2P/Identity/EndpointId.hpp"

#include "P2P/Identity/HexText.hpp"
#include "P2P/TransportError.hpp"

#include <nettle/eddsa.h>

#include <algorithm>

namespace P2P {

EndpointId EndpointId::parse(std::string_view text) {
    auto bytes = fromHex(text);
    // Text that is not hex and text of the wrong length fail alike, for example text that decodes
    // to 31 bytes.
    if (!bytes || bytes->size() != size) {
        throw TransportError(TransportError::Kind::invalidKey,
                             "endpoint id must be 64 hex digits, got \"" + std::string(text) +
                                 "\"");
    }
    Bytes key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return EndpointId(key);
}

std::string EndpointId::toString() const {
    return toHex(bytes_);
}

bool EndpointId::verifies(std::span<const std::uint8_t> message,
                          std::span<const std::uint8_t> signature) const {
    // The length is checked first, because Nettle reads a fixed-size signature with no length
    // given; a result of 1 means the signature matches.
    return signature.size() == ED25519_SIGNATURE_SIZE &&
           ed25519_sha512_verify(bytes_.data(), message.size(), message.data(), signature.data()) ==
               1;
}

} // namespace P2P
