// Endpoint tickets come from QR codes and pasted text: any input must parse or fail cleanly,
// and whatever parses must survive a round trip unchanged.
#include "P2P/Address/EndpointTicket.hpp"
#include "P2P/TransportError.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        auto ticket = P2P::EndpointTicket::parse(text);
        auto again = P2P::EndpointTicket::parse(ticket.toString());
        if (!(again.address() == ticket.address())) {
            std::abort();
        }
    } catch (const P2P::TransportError&) {
    }
    return 0;
}
