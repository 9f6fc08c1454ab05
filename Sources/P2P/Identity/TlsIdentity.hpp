#pragma once

#include "P2P/Identity/SecretKey.hpp"
#include "P2P/Internal.hpp"

#include <gnutls/gnutls.h>

namespace P2P {

// GnuTLS credentials that present the endpoint's Ed25519 key as a raw public key (RFC 7250).
class TlsIdentity {
public:
    explicit TlsIdentity(const SecretKey& secretKey);
    ~TlsIdentity();
    TlsIdentity(const TlsIdentity&) = delete;
    TlsIdentity& operator=(const TlsIdentity&) = delete;

    gnutls_certificate_credentials_t credentials() const noexcept { return credentials_; }

private:
    gnutls_certificate_credentials_t credentials_ = nullptr;
};

} // namespace P2P
