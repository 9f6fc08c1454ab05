/*
 * Converts an endpoint address's direct addresses between UDP endpoints and their "ip:port" texts,
 * keeping their order. It also copies an address with another set of direct addresses.
 */
#include "P2P/Address/EndpointAddress.hpp"

#include "P2P/Address/SocketAddressText.hpp"

namespace P2P {

EndpointAddress EndpointAddress::fromTexts(EndpointId id, std::optional<std::string> relayUrl,
                                           const std::vector<std::string>& directAddressTexts,
                                           std::optional<AccessSecret> accessSecret) {
    std::vector<asio::ip::udp::endpoint> addresses;
    addresses.reserve(directAddressTexts.size());
    for (const auto& text : directAddressTexts) {
        // Throws on the first text that does not parse, so no partial address is returned.
        addresses.push_back(parseSocketAddress(text));
    }
    return {id, std::move(relayUrl), std::move(addresses), accessSecret};
}

std::vector<std::string> EndpointAddress::directAddressTexts() const {
    std::vector<std::string> texts;
    texts.reserve(directAddresses.size());
    for (const auto& address : directAddresses) {
        // IPv4-mapped IPv6 endpoints come out as plain IPv4 text.
        texts.push_back(formatSocketAddress(address));
    }
    return texts;
}

EndpointAddress
EndpointAddress::withDirectAddresses(std::vector<asio::ip::udp::endpoint> addresses) const {
    return {id, relayUrl, std::move(addresses), accessSecret};
}

} // namespace P2P
