#pragma once

#include "P2P/Identity/AccessSecret.hpp"
#include "P2P/Identity/EndpointId.hpp"

#include <asio/ip/udp.hpp>

#include <optional>
#include <string>
#include <vector>

namespace P2P {

// Everything a dialler needs to reach an endpoint and be let in: its id, its home relay,
// its direct addresses and the access secret of its tickets.
struct EndpointAddress {
    EndpointId id;
    std::optional<std::string> relayUrl;
    std::vector<asio::ip::udp::endpoint> directAddresses;
    std::optional<AccessSecret> accessSecret;

    // Builds an address from address texts ("ip:port"); throws TransportError(invalidAddress).
    static EndpointAddress fromTexts(EndpointId id, std::optional<std::string> relayUrl,
                                     const std::vector<std::string>& directAddressTexts,
                                     std::optional<AccessSecret> accessSecret);

    std::vector<std::string> directAddressTexts() const;

    // The same endpoint reached over other direct addresses; keeps the access secret.
    EndpointAddress withDirectAddresses(std::vector<asio::ip::udp::endpoint> addresses) const;

    bool operator==(const EndpointAddress&) const = default;
};

} // namespace P2P
