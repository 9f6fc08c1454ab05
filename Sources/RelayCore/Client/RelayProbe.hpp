#pragma once

#include <asio.hpp>

#include <string>
#include <vector>

namespace RelayCore {

// Which relays answer: one GET per relay, all at once, each given 2.5 seconds without data.
// Any HTTP answer counts, whatever its status.
class RelayProbe {
public:
    RelayProbe() = delete;

    // The given relays that answered, in the given order (a relay listed twice, twice).
    static asio::awaitable<std::vector<std::string>> usableRelays(std::vector<std::string> urls);

    static asio::awaitable<bool> isReachable(std::string url);
};

} // namespace RelayCore
