/*
 * Turns an endpoint's secret key into GnuTLS certificate credentials that present the Ed25519 key
 * as a raw public key instead of an X.509 certificate. The constructor imports the key pair twice,
 * once as a private key and once as a public key. It exports both as DER and hands them to
 * gnutls_certificate_set_rawpk_key_mem; the destructor frees the credentials. Every GnuTLS failure
 * becomes TransportError(invalidKey) through check().
 */
#include "P2P/Identity/TlsIdentity.hpp"

#include "P2P/TransportError.hpp"

#include <gnutls/abstract.h>
#include <gnutls/x509.h>

#include <memory>

namespace P2P {

namespace {

// GnuTLS reports failure as a negative code; the message joins the step's name with
// gnutls_strerror's text.
void check(int result, const char* what) {
    if (result < 0) {
        throw TransportError(TransportError::Kind::invalidKey,
                             std::string(what) + ": " + gnutls_strerror(result));
    }
}

struct DatumDeleter {
    // Frees only the buffer GnuTLS allocated inside the datum; the datum itself lives on the
    // stack.
    void operator()(gnutls_datum_t* datum) const { gnutls_free(datum->data); }
};
using OwnedDatum = std::unique_ptr<gnutls_datum_t, DatumDeleter>;

} // namespace

TlsIdentity::TlsIdentity(const SecretKey& secretKey) {
    auto publicKey = secretKey.publicKey().bytes();
    auto secret = secretKey.bytes();
    // x is the public point and k the secret scalar, in the form GnuTLS's raw ECC import takes;
    // both point into local copies.
    gnutls_datum_t x{publicKey.data(), static_cast<unsigned>(publicKey.size())};
    gnutls_datum_t k{secret.data(), static_cast<unsigned>(secret.size())};

    gnutls_x509_privkey_t privateKey = nullptr;
    check(gnutls_x509_privkey_init(&privateKey), "gnutls_x509_privkey_init");
    std::unique_ptr<gnutls_x509_privkey_int, decltype(&gnutls_x509_privkey_deinit)> privateKeyOwner(
        privateKey, gnutls_x509_privkey_deinit);
    // An Ed25519 key has no y coordinate, hence the null.
    check(gnutls_x509_privkey_import_ecc_raw(privateKey, GNUTLS_ECC_CURVE_ED25519, &x, nullptr, &k),
          "import Ed25519 key");

    gnutls_pubkey_t pubkey = nullptr;
    check(gnutls_pubkey_init(&pubkey), "gnutls_pubkey_init");
    std::unique_ptr<gnutls_pubkey_st, decltype(&gnutls_pubkey_deinit)> pubkeyOwner(
        pubkey, gnutls_pubkey_deinit);
    check(gnutls_pubkey_import_ecc_raw(pubkey, GNUTLS_ECC_CURVE_ED25519, &x, nullptr),
          "import Ed25519 public key");

    gnutls_datum_t spki{};
    gnutls_datum_t keyDer{};
    check(gnutls_pubkey_export2(pubkey, GNUTLS_X509_FMT_DER, &spki), "export public key");
    // Each export gets an owner at once, so a throw from a later step still frees it.
    OwnedDatum spkiOwner(&spki);
    check(gnutls_x509_privkey_export2(privateKey, GNUTLS_X509_FMT_DER, &keyDer),
          "export private key");
    OwnedDatum keyOwner(&keyDer);

    check(gnutls_certificate_allocate_credentials(&credentials_), "allocate credentials");
    int result = gnutls_certificate_set_rawpk_key_mem(
        credentials_, &spki, &keyDer, GNUTLS_X509_FMT_DER, nullptr, 0, nullptr, 0, 0);
    // The DER private key is wiped whatever the result, before keyOwner frees its buffer.
    gnutls_memset(keyDer.data, 0, keyDer.size);
    if (result < 0) {
        // Freed here because the destructor does not run when a constructor throws.
        gnutls_certificate_free_credentials(credentials_);
        check(result, "set raw public key");
    }
}

TlsIdentity::~TlsIdentity() {
    gnutls_certificate_free_credentials(credentials_);
}

} // namespace P2P
