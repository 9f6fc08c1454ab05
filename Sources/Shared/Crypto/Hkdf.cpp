/*
 * Runs HKDF-SHA256 through OpenSSL's EVP_KDF interface. It fetches the HKDF implementation, hands
 * over digest, key, salt and info as one parameter list at derive time, and returns the output as
 * SecretBytes. Every failure, from the fetch to the derivation, becomes a CryptoError.
 */
#include "Shared/Crypto/Hkdf.hpp"

#include "Shared/Crypto/CryptoError.hpp"
#include "Shared/Crypto/OpenSslHandles.hpp"

#include <openssl/core_names.h>
#include <openssl/params.h>

#include <array>

namespace Shared {
namespace {

// OpenSSL reads octet-string parameters through a non-const pointer; it never writes them.
OSSL_PARAM octets(const char* name, std::span<const std::uint8_t> bytes) {
    // An empty span may have a null data(), so it points at this byte instead; with size 0,
    // OpenSSL still gets an empty value.
    static constexpr std::uint8_t none = 0;
    void* data = const_cast<std::uint8_t*>(bytes.empty() ? &none : bytes.data());
    return OSSL_PARAM_construct_octet_string(name, data, bytes.size());
}

} // namespace

Platform::SecretBytes hkdfSha256(std::span<const std::uint8_t> inputKeyMaterial,
                                 std::span<const std::uint8_t> salt,
                                 std::span<const std::uint8_t> info, std::size_t outputLength) {
    EvpKdfPtr kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
    EvpKdfCtxPtr context(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    if (!context) {
        throw CryptoError::fromOpenSsl("HKDF set-up");
    }
    // The array is writable because the constructor takes a char*; the size of 0 lets OpenSSL take
    // the length from the terminator.
    char digest[] = "SHA256";
    const std::array parameters{
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        octets(OSSL_KDF_PARAM_KEY, inputKeyMaterial),
        octets(OSSL_KDF_PARAM_SALT, salt),
        octets(OSSL_KDF_PARAM_INFO, info),
        OSSL_PARAM_construct_end(),
    };
    Platform::SecretBytes output(outputLength);
    // HKDF cannot expand past 255 hash lengths (8160 bytes for SHA-256), so a larger outputLength
    // fails here.
    if (EVP_KDF_derive(context.get(), output.mutableBytes().data(), output.size(),
                       parameters.data()) != 1) {
        throw CryptoError::fromOpenSsl("HKDF-SHA256");
    }
    return output;
}

} // namespace Shared
