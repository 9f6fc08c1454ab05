/*
 * Seals and opens ChaCha20-Poly1305 boxes through OpenSSL's EVP interface. Both directions check
 * sizes, set up a context with key and nonce in startCipher, and run process, which feeds the
 * associated data before the message. seal then writes the tag after the ciphertext. open sets the
 * expected tag before finalising, so that finalising checks it.
 */
#include "Shared/Crypto/ChaCha20Poly1305.hpp"

#include "Shared/Crypto/CryptoError.hpp"
#include "Shared/Crypto/OpenSslHandles.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <algorithm>
#include <climits>

namespace Shared {
namespace {

enum class Direction { encrypt, decrypt };

void requireKeySize(std::span<const std::uint8_t> key) {
    if (key.size() != ChaCha20Poly1305::keySize) {
        throw CryptoError(CryptoError::Kind::incorrectKeySize,
                          "ChaCha20-Poly1305 key must be 32 bytes, not " +
                              std::to_string(key.size()));
    }
}

EvpCipherCtxPtr startCipher(Direction direction, std::span<const std::uint8_t> key,
                            std::span<const std::uint8_t> nonce) {
    EvpCipherCtxPtr context(EVP_CIPHER_CTX_new());
    const int encrypting = direction == Direction::encrypt ? 1 : 0;
    if (!context || EVP_CipherInit_ex2(context.get(), EVP_chacha20_poly1305(), key.data(),
                                       nonce.data(), encrypting, nullptr) != 1) {
        throw CryptoError::fromOpenSsl("ChaCha20-Poly1305 set-up");
    }
    return context;
}

// Feeds the associated data, then transforms input into output (of the same length).
void process(EVP_CIPHER_CTX* context, std::span<const std::uint8_t> associatedData,
             std::span<const std::uint8_t> input, std::uint8_t* output) {
    // OpenSSL takes lengths as int, so longer inputs are refused before the cast could cut them
    // short.
    if (associatedData.size() > INT_MAX || input.size() > INT_MAX) {
        throw CryptoError(CryptoError::Kind::incorrectParameterSize, "message too long");
    }
    int written = 0;
    // Associated data goes in with a null output pointer and must come before the message; an
    // empty span skips the call.
    if (!associatedData.empty() &&
        EVP_CipherUpdate(context, nullptr, &written, associatedData.data(),
                         static_cast<int>(associatedData.size())) != 1) {
        throw CryptoError::fromOpenSsl("ChaCha20-Poly1305 associated data");
    }
    if (!input.empty() && EVP_CipherUpdate(context, output, &written, input.data(),
                                           static_cast<int>(input.size())) != 1) {
        throw CryptoError::fromOpenSsl("ChaCha20-Poly1305");
    }
}

} // namespace

Platform::Bytes ChaCha20Poly1305::seal(std::span<const std::uint8_t> key,
                                       std::span<const std::uint8_t> nonce,
                                       std::span<const std::uint8_t> plaintext,
                                       std::span<const std::uint8_t> associatedData) {
    requireKeySize(key);
    if (nonce.size() != nonceSize) {
        throw CryptoError(CryptoError::Kind::incorrectParameterSize,
                          "ChaCha20-Poly1305 nonce must be 12 bytes");
    }
    const auto context = startCipher(Direction::encrypt, key, nonce);
    // A 100-byte plaintext gives a 128-byte box: nonce at bytes 0–11, ciphertext at 12–111, tag at
    // 112–127.
    Platform::Bytes box(overhead + plaintext.size());
    std::copy(nonce.begin(), nonce.end(), box.begin());
    std::uint8_t* ciphertext = box.data() + nonceSize;
    process(context.get(), associatedData, plaintext, ciphertext);
    int written = 0;
    std::uint8_t* tag = ciphertext + plaintext.size();
    // The tag is fetched only after finalising completes the authentication, and it is written
    // straight into the last 16 bytes of the box.
    if (EVP_CipherFinal_ex(context.get(), tag, &written) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, tagSize, tag) != 1) {
        throw CryptoError::fromOpenSsl("ChaCha20-Poly1305 tag");
    }
    return box;
}

Platform::Bytes ChaCha20Poly1305::open(std::span<const std::uint8_t> key,
                                       std::span<const std::uint8_t> box,
                                       std::span<const std::uint8_t> associatedData) {
    // The length is checked first so the slices below never run past the box; a 28-byte box opens
    // to an empty plaintext.
    if (box.size() < overhead) {
        throw CryptoError(CryptoError::Kind::incorrectParameterSize,
                          "sealed box of " + std::to_string(box.size()) +
                              " bytes is shorter than 28");
    }
    requireKeySize(key);
    const auto nonce = box.first(nonceSize);
    // The ciphertext is what lies between nonce and tag: box.size() minus 28 bytes.
    const auto ciphertext = box.subspan(nonceSize, box.size() - overhead);
    const auto tag = box.last(tagSize);

    const auto context = startCipher(Direction::decrypt, key, nonce);
    Platform::Bytes plaintext(ciphertext.size());
    process(context.get(), associatedData, ciphertext, plaintext.data());
    // OpenSSL only reads the expected tag it is given.
    void* expectedTag = const_cast<std::uint8_t*>(tag.data());
    int written = 0;
    // The expected tag must be set before finalising, because finalising is where the comparison
    // happens.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, tagSize, expectedTag) != 1) {
        throw CryptoError::fromOpenSsl("ChaCha20-Poly1305 tag");
    }
    // When the check fails, the decrypted bytes are wiped and OpenSSL's queued error is dropped.
    // No unverified plaintext leaves this function, and no stale error reaches a later
    // fromOpenSsl.
    if (EVP_CipherFinal_ex(context.get(), plaintext.data() + plaintext.size(), &written) != 1) {
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        ERR_clear_error();
        throw CryptoError(CryptoError::Kind::authenticationFailure,
                          "the sealed box's tag does not verify");
    }
    return plaintext;
}

} // namespace Shared
