/*
 * Maps a few common HTTP status codes to their standard reason phrases with a switch.
 */
#include "Platform/HttpReasonPhrase.hpp"

namespace Platform {

std::string_view reasonPhrase(int status) noexcept {
    switch (status) {
    case 100:
        return "Continue";
    case 102:
        return "Processing";
    case 103:
        return "Early Hints";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    // Any other code, such as 202 or 418, yields the empty view.
    default:
        return "";
    }
}

} // namespace Platform
