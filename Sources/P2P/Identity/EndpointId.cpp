#include "P2P/Identity/EndpointId.hpp"

#include "P2P/Identity/HexText.hpp"
#include "P2P/TransportError.hpp"

#include <algorithm>

namespace P2P {

EndpointId EndpointId::parse(std::string_view text) {
    auto bytes = fromHex(text);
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

} // namespace P2P
