#pragma once

// Included by every header that is internal to P2P: Quic/, Relay/ (all but DatagramRelay and its
// options), Endpoint/ConnectionLease and Identity/TlsIdentity. They hold ngtcp2's and GnuTLS's
// types; other modules use the public headers in Endpoint/, Address/, Identity/ and
// Relay/DatagramRelay.hpp, which never pull them in. The P2P target defines the macro for its own
// sources; white-box tests link P2PInternals.
#ifndef ZEMBLY_P2P_INTERNALS
#error "this header is internal to P2P: include the module's public headers instead"
#endif
