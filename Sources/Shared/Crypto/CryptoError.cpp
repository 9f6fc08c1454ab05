/*
 * Builds the message of each CryptoError from its kind and detail, and turns OpenSSL's error queue
 * into a CryptoError.
 */
#include "Shared/Crypto/CryptoError.hpp"

#include <openssl/err.h>

#include <array>

namespace Shared {
namespace {

std::string describe(CryptoError::Kind kind, std::string_view detail) {
    std::string text = [kind] {
        switch (kind) {
        case CryptoError::Kind::incorrectKeySize:
            return "incorrect key size";
        case CryptoError::Kind::incorrectParameterSize:
            return "incorrect parameter size";
        case CryptoError::Kind::authenticationFailure:
            return "authentication failure";
        case CryptoError::Kind::underlyingCoreCryptoError:
            break;
        }
        // underlyingCoreCryptoError and any value outside the enumerators share this text.
        return "cryptographic library error";
    }();
    if (!detail.empty()) {
        text.append(": ").append(detail);
    }
    return text;
}

} // namespace

CryptoError::CryptoError(Kind kind, std::string_view detail, unsigned long libraryError)
    : std::runtime_error(describe(kind, detail)), kind_(kind), libraryError_(libraryError) {
}

CryptoError CryptoError::fromOpenSsl(std::string_view operation) {
    // Takes the earliest queued code, then empties the queue so later failures do not report this
    // one.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    std::string detail(operation);
    // With no queued error, the detail is just the operation name and the code stays 0; otherwise
    // OpenSSL's text for the code follows in parentheses.
    if (code != 0) {
        std::array<char, 256> text{};
        ERR_error_string_n(code, text.data(), text.size());
        detail.append(" (").append(text.data()).append(")");
    }
    return CryptoError(Kind::underlyingCoreCryptoError, detail, code);
}

} // namespace Shared
