/*
 * Reads the relay setting from user defaults, splits it at white space into URLs, and builds a
 * relay map from them. An unset or blank setting gives no URLs and an empty map.
 */
#include "P2P/Address/DefaultRelays.hpp"

#include <sstream>

namespace P2P::DefaultRelays {

std::vector<std::string> urls(const Platform::UserDefaults& defaults) {
    std::vector<std::string> result;
    std::istringstream words(defaults.string(settingKey).value_or(""));
    for (std::string url; words >> url;) {
        result.push_back(url);
    }
    return result;
}

RelayMap map(const Platform::UserDefaults& defaults) {
    return RelayMap::fromUrls(urls(defaults));
}

} // namespace P2P::DefaultRelays
