/*
 * Drops loopback direct addresses from an endpoint address, unless that would leave none.
 */
#include "RelayCore/Peer/LoopbackFilter.hpp"

#include <algorithm>

namespace RelayCore {

P2P::EndpointAddress filterLoopbackAddresses(const P2P::EndpointAddress& address) {
    std::vector<asio::ip::udp::endpoint> kept;
    std::copy_if(
        address.directAddresses.begin(), address.directAddresses.end(), std::back_inserter(kept),
        [](const asio::ip::udp::endpoint& direct) {
            const auto ip = direct.address();
            return !(ip.is_loopback() ||
                     (ip.is_v6() && ip.to_v6().is_v4_mapped() &&
                      asio::ip::make_address_v4(asio::ip::v4_mapped, ip.to_v6()).is_loopback()));
        });
    // An all-loopback list and a list with no loopback both return the input as it is. Only a
    // partial match builds a new address.
    if (kept.empty() || kept.size() == address.directAddresses.size()) {
        return address;
    }
    return address.withDirectAddresses(std::move(kept));
}

} // namespace RelayCore
