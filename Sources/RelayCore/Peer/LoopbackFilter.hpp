#pragma once

#include "P2P/Address/EndpointAddress.hpp"

namespace RelayCore {

// The address without its loopback direct addresses (127.0.0.0/8, ::1) when others remain:
// a ticket is read on another machine, where they would name that machine itself. An
// endpoint whose only direct addresses are loopback ones (a machine without a network, or
// both ends in one network namespace) keeps them, since only a peer on the same machine can
// reach it that way.
P2P::EndpointAddress filterLoopbackAddresses(const P2P::EndpointAddress& address);

} // namespace RelayCore
