#pragma once

#include "P2P/Address/EndpointAddress.hpp"

#include <string>
#include <string_view>

namespace P2P {

// The text form of an endpoint address that is handed to a peer (QR code, copy and paste):
// "zt" and the base32 of a versioned binary record.
class EndpointTicket {
public:
    static constexpr std::uint8_t currentVersion = 1;
    static constexpr std::size_t maxDirectAddresses = 64;
    static constexpr std::size_t maxRelayUrlLength = 2048;

    // Throws TransportError(invalidAddress) when the address cannot be put in a ticket.
    explicit EndpointTicket(EndpointAddress address);

    // Throws TransportError(invalidTicket) naming what is wrong with the text.
    static EndpointTicket parse(std::string_view text);

    const EndpointAddress& address() const noexcept { return address_; }
    std::string toString() const;

private:
    EndpointAddress address_;
};

} // namespace P2P
