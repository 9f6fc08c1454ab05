/*
 * Sets up a GnuTLS session for one QUIC connection and checks the peer during its handshake. The
 * constructor applies the priorities, role-specific hooks and ngtcp2 crypto setup, credentials and
 * ALPN, and stores the connection reference and this object in the session's two user pointers.
 * The static callbacks find this object again through the database pointer; verifyPeer() reads the
 * peer's raw Ed25519 key, compares it with any pin and records the peer id or a mismatch for later
 * reading.
 */
#include "P2P/Quic/TlsSession.hpp"

#include "P2P/TransportError.hpp"

#include <gnutls/abstract.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <algorithm>
#include <memory>

namespace P2P {

namespace {

// TLS 1.3 only, raw public keys only; QUIC forbids the middlebox compatibility mode.
constexpr const char* priorities =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:"
    "-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1:-CTYPE-ALL:+CTYPE-CLI-RAWPK:+CTYPE-SRV-RAWPK:"
    "%DISABLE_TLS13_COMPAT_MODE";

// GnuTLS reports errors as negative codes; each one becomes a handshake failure naming the failed
// call.
void check(int result, const char* what) {
    if (result < 0) {
        throw TransportError(TransportError::Kind::handshakeFailed,
                             std::string(what) + ": " + gnutls_strerror(result));
    }
}

// Valid only for sessions built by the TlsSession constructor, which stored this pointer.
TlsSession& owner(gnutls_session_t session) {
    return *static_cast<TlsSession*>(gnutls_db_get_ptr(session));
}

std::optional<EndpointId> presentedKey(gnutls_session_t session) {
    unsigned count = 0;
    const gnutls_datum_t* certificates = gnutls_certificate_get_peers(session, &count);
    // Only a single raw public key is accepted; a certificate chain or several keys yield no id.
    if (certificates == nullptr || count != 1 ||
        gnutls_certificate_type_get2(session, GNUTLS_CTYPE_PEERS) != GNUTLS_CRT_RAWPK) {
        return std::nullopt;
    }
    gnutls_pubkey_t pubkey = nullptr;
    if (gnutls_pubkey_init(&pubkey) < 0) {
        return std::nullopt;
    }
    std::unique_ptr<gnutls_pubkey_st, decltype(&gnutls_pubkey_deinit)> pubkeyOwner(
        pubkey, gnutls_pubkey_deinit);
    gnutls_ecc_curve_t curve = GNUTLS_ECC_CURVE_INVALID;
    gnutls_datum_t x{};
    gnutls_datum_t y{};
    // For Ed25519 the exported x value is the raw public key; it becomes the id only if its length
    // equals EndpointId::size, and any other curve yields none.
    if (gnutls_pubkey_import(pubkey, &certificates[0], GNUTLS_X509_FMT_DER) < 0 ||
        gnutls_pubkey_export_ecc_raw(pubkey, &curve, &x, &y) < 0) {
        return std::nullopt;
    }
    std::optional<EndpointId> id;
    if (curve == GNUTLS_ECC_CURVE_ED25519 && x.size == EndpointId::size) {
        EndpointId::Bytes bytes{};
        std::copy(x.data, x.data + x.size, bytes.begin());
        id.emplace(bytes);
    }
    // The export allocated both buffers; they are freed whether or not an id was made.
    gnutls_free(x.data);
    gnutls_free(y.data);
    return id;
}

} // namespace

TlsSession::TlsSession(const Config& config, ngtcp2_crypto_conn_ref* connRef)
    : role_(config.role), expectedPeer_(config.expectedPeer) {
    // GNUTLS_NO_TICKETS turns off session tickets, so no handshake resumes an earlier session.
    unsigned flags = GNUTLS_ENABLE_RAWPK | GNUTLS_NO_TICKETS |
                     (role_ == Role::server ? GNUTLS_SERVER : GNUTLS_CLIENT);
    check(gnutls_init(&session_, flags), "gnutls_init");
    try {
        check(gnutls_priority_set_direct(session_, priorities, nullptr), "TLS priorities");
        if (role_ == Role::server) {
            // The listener demands a client key, so verifyPeer() learns the dialler's id too.
            gnutls_certificate_server_set_request(session_, GNUTLS_CERT_REQUIRE);
            gnutls_handshake_set_hook_function(session_, GNUTLS_HANDSHAKE_CLIENT_HELLO,
                                               GNUTLS_HOOK_POST, clientHelloHook);
            if (ngtcp2_crypto_gnutls_configure_server_session(session_) != 0) {
                throw TransportError(TransportError::Kind::handshakeFailed,
                                     "cannot configure the QUIC server session");
            }
        } else if (ngtcp2_crypto_gnutls_configure_client_session(session_) != 0) {
            throw TransportError(TransportError::Kind::handshakeFailed,
                                 "cannot configure the QUIC client session");
        }
        // The crypto helper casts the session pointer to its connection reference; this
        // object is reached through the database pointer, which nothing else uses.
        gnutls_session_set_ptr(session_, connRef);
        gnutls_db_set_ptr(session_, this);
        check(
            gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, config.identity.credentials()),
            "TLS credentials");
        gnutls_session_set_verify_function(session_, verifyPeer);
        std::vector<gnutls_datum_t> protocols;
        for (const auto& protocol : config.protocols) {
            protocols.push_back(
                {reinterpret_cast<unsigned char*>(const_cast<char*>(protocol.data())),
                 static_cast<unsigned>(protocol.size())});
        }
        // With GNUTLS_ALPN_MANDATORY, a peer offering only other protocols is refused.
        check(gnutls_alpn_set_protocols(session_, protocols.data(),
                                        static_cast<unsigned>(protocols.size()),
                                        GNUTLS_ALPN_MANDATORY),
              "ALPN protocols");
    } catch (...) {
        // A throwing constructor never runs the destructor, so the half-built session is freed
        // here before rethrowing.
        gnutls_deinit(session_);
        throw;
    }
}

TlsSession::~TlsSession() {
    gnutls_deinit(session_);
}

std::optional<std::string> TlsSession::selectedProtocol() const {
    gnutls_datum_t protocol{};
    if (gnutls_alpn_get_selected_protocol(session_, &protocol) != 0) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(protocol.data), protocol.size);
}

std::vector<std::uint8_t> TlsSession::exportKeyingMaterial(const std::string& label,
                                                           std::size_t size) const {
    std::vector<std::uint8_t> value(size);
    // No context value is passed, so the result depends only on the session, label and size.
    check(gnutls_prf_rfc5705(session_, label.size(), label.data(), 0, nullptr, size,
                             reinterpret_cast<char*>(value.data())),
          "TLS exporter");
    return value;
}

int TlsSession::verifyPeer(gnutls_session_t session) {
    auto& self = owner(session);
    auto key = presentedKey(session);
    // Returning -1 makes GnuTLS abort the handshake.
    if (!key) {
        return -1;
    }
    if (self.expectedPeer_ && *self.expectedPeer_ != *key) {
        // The flag lets callers tell a wrong pinned key from any other handshake failure.
        self.peerIdMismatch_ = true;
        return -1;
    }
    // Without a pin, any valid single Ed25519 key is accepted and becomes the peer id.
    self.peerId_ = key;
    return 0;
}

int TlsSession::clientHelloHook(gnutls_session_t session, unsigned, unsigned, unsigned,
                                const gnutls_datum_t*) {
    // A mismatching protocol is refused by GnuTLS; a client that names none is refused here.
    gnutls_datum_t protocol{};
    return gnutls_alpn_get_selected_protocol(session, &protocol) == 0 ? 0 : -1;
}

} // namespace P2P
