/*
 * Keeps a relay list in insertion order, validating every URL and holding one entry per exact URL
 * string.
 */
#include "P2P/Address/RelayMap.hpp"

#include "P2P/Address/RelayUrl.hpp"

#include <algorithm>

namespace P2P {

RelayMap RelayMap::fromUrls(const std::vector<std::string>& urls) {
    RelayMap map;
    for (const auto& url : urls) {
        map.insert({url, std::nullopt, std::nullopt});
    }
    return map;
}

void RelayMap::insert(RelayConfig relay) {
    RelayUrl::parse(relay.url); // refuses what no relay link could reach
    auto existing = std::find_if(relays_.begin(), relays_.end(),
                                 [&](const RelayConfig& entry) { return entry.url == relay.url; });
    if (existing != relays_.end()) {
        *existing = std::move(relay);
    } else {
        relays_.push_back(std::move(relay));
    }
}

} // namespace P2P
