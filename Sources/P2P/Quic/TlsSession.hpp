#pragma once

#include "P2P/Identity/EndpointId.hpp"
#include "P2P/Identity/TlsIdentity.hpp"
#include "P2P/Internal.hpp"

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace P2P {

// The TLS 1.3 side of one QUIC connection: raw Ed25519 public keys on both sides, ALPN
// required, and the dialler's pin on the listener's key. GnuTLS checks CertificateVerify
// against the presented key, which is what makes the pin and the learnt peer id sound.
class TlsSession {
public:
    enum class Role { client, server };

    struct Config {
        Role role;
        const TlsIdentity& identity;
        std::vector<std::string> protocols;
        std::optional<EndpointId> expectedPeer;
    };

    // conn_ref must outlive the session: the ngtcp2 crypto helper reaches the connection
    // through it.
    TlsSession(const Config& config, ngtcp2_crypto_conn_ref* connRef);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    gnutls_session_t native() const noexcept { return session_; }

    const std::optional<EndpointId>& peerId() const noexcept { return peerId_; }
    bool peerIdMismatch() const noexcept { return peerIdMismatch_; }
    std::optional<std::string> selectedProtocol() const;

    // RFC 8446 exporter value bound to this connection.
    std::vector<std::uint8_t> exportKeyingMaterial(const std::string& label,
                                                   std::size_t size) const;

private:
    static int verifyPeer(gnutls_session_t session);
    static int clientHelloHook(gnutls_session_t session, unsigned type, unsigned when,
                               unsigned incoming, const gnutls_datum_t* message);

    gnutls_session_t session_ = nullptr;
    Role role_;
    std::optional<EndpointId> expectedPeer_;
    std::optional<EndpointId> peerId_;
    bool peerIdMismatch_ = false;
};

} // namespace P2P
