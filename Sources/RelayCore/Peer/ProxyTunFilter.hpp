#pragma once

#include "P2P/Address/EndpointAddress.hpp"

namespace RelayCore {

// The address without the direct addresses of local proxy or TUN interfaces, when some but
// not all of them are such; otherwise the address unchanged (so an endpoint reachable only
// through such addresses still publishes and dials them).
P2P::EndpointAddress filterProxyTunAddresses(const P2P::EndpointAddress& address);

} // namespace RelayCore
