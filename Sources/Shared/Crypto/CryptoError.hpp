#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace Shared {

// A failure of a cryptographic operation: a key or box of the wrong size, a box whose tag does
// not verify, or an error of the underlying library.
class CryptoError : public std::runtime_error {
public:
    enum class Kind {
        incorrectKeySize,
        incorrectParameterSize,
        authenticationFailure,
        underlyingCoreCryptoError,
    };

    explicit CryptoError(Kind kind, std::string_view detail = {}, unsigned long libraryError = 0);

    // An underlyingCoreCryptoError carrying (and clearing) OpenSSL's pending error.
    static CryptoError fromOpenSsl(std::string_view operation);

    Kind kind() const { return kind_; }
    // OpenSSL's packed error code for an underlyingCoreCryptoError; 0 when it had none.
    unsigned long libraryError() const { return libraryError_; }

private:
    Kind kind_;
    unsigned long libraryError_;
};

} // namespace Shared
