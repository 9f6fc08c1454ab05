// Datagrams on the relay's UDP discovery port and the answers an endpoint's socket takes from
// anyone: any input must be judged cleanly, a request is answered with no more bytes than it
// brought, and an answer's address text parses or fails with a clear error.
#include "P2P/Address/SocketAddressText.hpp"
#include "P2P/Relay/RelayFrame.hpp"
#include "P2P/TransportError.hpp"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span datagram(data, size);
    if (P2P::RelayProbe::isRequest(datagram)) {
        // The longest address text the relay can see.
        auto answer = P2P::RelayProbe::makeAnswer("[ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff]:65535");
        if (answer.size() > datagram.size()) {
            std::abort();
        }
    }
    if (auto text = P2P::RelayProbe::parseAnswer(datagram)) {
        try {
            auto address = P2P::parseSocketAddress(*text);
            if (P2P::parseSocketAddress(P2P::formatSocketAddress(address)) != address) {
                std::abort();
            }
        } catch (const P2P::TransportError&) {
        }
    }
    return 0;
}
