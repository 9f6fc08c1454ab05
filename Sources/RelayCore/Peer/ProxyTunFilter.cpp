/*
 * Removes the direct addresses that IrohTransport::isProxyTunAddr flags, keeping the rest.
 */
#include "RelayCore/Peer/ProxyTunFilter.hpp"

#include "RelayCore/Transport/IrohTransport.hpp"

namespace RelayCore {

P2P::EndpointAddress filterProxyTunAddresses(const P2P::EndpointAddress& address) {
    std::vector<asio::ip::udp::endpoint> kept;
    const auto texts = address.directAddressTexts();
    // Relies on the texts listing the direct addresses in the same order, so position i picks the
    // endpoint to keep.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (!IrohTransport::isProxyTunAddr(texts[i])) {
            kept.push_back(address.directAddresses[i]);
        }
    }
    if (kept.empty() || kept.size() == texts.size()) {
        return address;
    }
    return address.withDirectAddresses(std::move(kept));
}

} // namespace RelayCore
