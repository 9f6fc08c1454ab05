/*
 * Computes HMAC-SHA256 keyed by the secret over a connection's binding with GnuTLS, and checks a
 * given proof by computing the expected one again and comparing them.
 */
#include "P2P/Identity/AccessSecret.hpp"

#include "P2P/TransportError.hpp"

#include <gnutls/crypto.h>

namespace P2P {

AccessSecret::Proof AccessSecret::proofFor(std::span<const std::uint8_t> connectionBinding) const {
    Proof proof{};
    if (gnutls_hmac_fast(GNUTLS_MAC_SHA256, bytes_.data(), bytes_.size(), connectionBinding.data(),
                         connectionBinding.size(), proof.data()) != 0) {
        // A failing MAC call is reported as a handshake failure.
        throw TransportError(TransportError::Kind::handshakeFailed, "HMAC-SHA256 failed");
    }
    return proof;
}

bool AccessSecret::verifies(const Proof& proof,
                            std::span<const std::uint8_t> connectionBinding) const {
    auto expected = proofFor(connectionBinding);
    // Every byte difference is ORed in with no early exit, so the time taken does not depend on
    // where the first mismatch lies.
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < proof.size(); ++i) {
        difference |= static_cast<std::uint8_t>(proof[i] ^ expected[i]);
    }
    return difference == 0;
}

} // namespace P2P
