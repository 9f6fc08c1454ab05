/*
 * Adapts a UDP socket and one remote address to the packet-path interface.
 */
#include "P2P/Quic/UdpPath.hpp"

#include "P2P/Address/SocketAddressText.hpp"

namespace P2P {

std::string UdpPath::remoteAddressText() const {
    return formatSocketAddress(remote_);
}

} // namespace P2P
