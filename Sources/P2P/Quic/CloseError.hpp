#pragma once

#include "P2P/Internal.hpp"
#include "P2P/TransportError.hpp"

#include <ngtcp2/ngtcp2.h>

namespace P2P {

// The error that a connection closed by its peer gives to the local side.
TransportError errorFromPeerClose(const ngtcp2_connection_close_error& close);

} // namespace P2P
