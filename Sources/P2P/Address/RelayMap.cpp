#include "P2P/Address/RelayMap.hpp"

#include "P2P/TransportError.hpp"

#include <algorithm>
#include <cctype>

namespace P2P {

namespace {

bool isValidRelayUrl(std::string_view url) {
    std::string_view rest;
    if (url.starts_with("https://")) {
        rest = url.substr(8);
    } else if (url.starts_with("http://")) {
        rest = url.substr(7);
    } else {
        return false;
    }
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.empty() || authority.find('@') != std::string_view::npos) {
        return false;
    }
    return std::none_of(authority.begin(), authority.end(),
                        [](unsigned char c) { return std::isspace(c) || std::iscntrl(c); });
}

} // namespace

RelayMap RelayMap::fromUrls(const std::vector<std::string>& urls) {
    RelayMap map;
    for (const auto& url : urls) {
        map.insert({url, std::nullopt, std::nullopt});
    }
    return map;
}

void RelayMap::insert(RelayConfig relay) {
    if (!isValidRelayUrl(relay.url)) {
        throw TransportError(TransportError::Kind::invalidRelayUrl,
                             "not a relay URL: \"" + relay.url + "\"");
    }
    auto existing = std::find_if(relays_.begin(), relays_.end(),
                                 [&](const RelayConfig& entry) { return entry.url == relay.url; });
    if (existing != relays_.end()) {
        *existing = std::move(relay);
    } else {
        relays_.push_back(std::move(relay));
    }
}

} // namespace P2P
