/*
 * Reads the two relay deployment settings from the user defaults and checks each before use: the
 * relay-list host becomes an HTTPS URL only when it is a bare host, and the access token passes
 * only in its fixed form.
 */
#include "RelayCore/Transport/TransportSettings.hpp"

#include <algorithm>
#include <cctype>

namespace RelayCore::TransportSettings {

std::optional<std::string> relayListUrl(const Platform::UserDefaults& defaults) {
    auto host = defaults.string(relayListHostKey);
    if (!host || host->empty()) {
        return std::nullopt;
    }
    // A host name or address with an optional port: nothing that could change the path.
    bool bare = std::all_of(host->begin(), host->end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    });
    if (!bare) {
        return std::nullopt;
    }
    return "https://" + *host + "/relays.json";
}

std::optional<std::string> relayAccessToken(const Platform::UserDefaults& defaults) {
    auto token = defaults.string(relayAccessTokenKey);
    // A token of any other length, or with upper-case digits, gives none rather than a rewritten
    // token.
    if (!token || token->size() != 48 || !std::all_of(token->begin(), token->end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        })) {
        return std::nullopt;
    }
    return token;
}

} // namespace RelayCore::TransportSettings
