// Built, never run: includes every public header of P2P (the headers that do not include
// P2P/Internal.hpp, gathered by CMake) the way another module does. The build fails when one of
// them pulls in ngtcp2, GnuTLS or, through Internal.hpp's #error, one of the module's internals.
#include "P2PPublicHeaders.hpp"

#ifdef NGTCP2_VERSION
#error "a public P2P header includes ngtcp2's headers"
#endif
#ifdef GNUTLS_VERSION
#error "a public P2P header includes GnuTLS's headers"
#endif
