/*
 * Builds the message of an HttpError from its kind and detail, such as "HTTP timed out: ...", and
 * keeps the kind and libcurl code beside it.
 */
#include "Platform/HttpError.hpp"

namespace Platform {

namespace {

const char* kindName(HttpError::Kind kind) {
    switch (kind) {
    case HttpError::Kind::invalidRequest:
        return "invalid request";
    case HttpError::Kind::cannotConnect:
        return "cannot connect";
    case HttpError::Kind::timedOut:
        return "timed out";
    case HttpError::Kind::cancelled:
        return "cancelled";
    case HttpError::Kind::transport:
        return "transport failure";
    }
    // Reached only by a value outside the listed kinds.
    return "failure";
}

} // namespace

HttpError::HttpError(Kind kind, std::string detail, int curlCode)
    : std::runtime_error(std::string("HTTP ") + kindName(kind) + ": " + detail), kind_(kind),
      curlCode_(curlCode) {
}

} // namespace Platform
