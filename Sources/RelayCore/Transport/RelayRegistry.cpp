#include "RelayCore/Transport/RelayRegistry.hpp"

#include "Platform/JsonCoding.hpp"

namespace RelayCore {

namespace {

struct RelayListDTO {
    std::optional<std::int64_t> version;
    std::vector<std::string> relays;

    static RelayListDTO decode(const Platform::JsonObjectReader& object) {
        return {object.decodeIfPresent<std::int64_t>("version"),
                object.decode<std::vector<std::string>>("relays")};
    }
};

} // namespace

const std::vector<std::string>& RelayRegistry::defaultRelays() {
    static const std::vector<std::string> none;
    return none;
}

std::vector<std::string> RelayRegistry::decodeRelayList(std::span<const std::uint8_t> body) {
    return Platform::decodeJson<RelayListDTO>(body).relays;
}

std::vector<std::string> RelayRegistry::current(const Platform::UserDefaults& defaults) {
    auto cached = defaults.data(cacheKey);
    if (!cached) {
        return defaultRelays();
    }
    try {
        return decodeRelayList(*cached);
    } catch (const std::exception&) {
        return defaultRelays();
    }
}

} // namespace RelayCore
