#pragma once

#include <stdexcept>
#include <string>

namespace Platform {

// Why an HTTP exchange failed.
class HttpError : public std::runtime_error {
public:
    enum class Kind {
        invalidRequest, // the request cannot be sent as given (method, header, URL)
        cannotConnect,  // name not resolved, connection refused or unreachable
        timedOut,       // idle longer than allowed, or over the total limit
        cancelled,      // the caller or the client ended the exchange
        transport       // any other failure on the way (TLS, reset connection, bad response)
    };

    HttpError(Kind kind, std::string detail, int curlCode = 0);

    Kind kind() const noexcept { return kind_; }
    // libcurl's CURLcode, 0 when the failure did not come from libcurl.
    int curlCode() const noexcept { return curlCode_; }

private:
    Kind kind_;
    int curlCode_;
};

} // namespace Platform
