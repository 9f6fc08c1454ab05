#pragma once

#include "Platform/HttpClient.hpp"
#include "Platform/UserDefaults.hpp"

#include <asio/awaitable.hpp>

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace RelayCore {

// The own relay servers: their list, fetched from the relay-list endpoint and cached in the
// user defaults, and a probe of which of them answer.
class RelayRegistry {
public:
    RelayRegistry() = delete;

    static constexpr const char* cacheKey = "zembly.relays.json";

    // Used while no list is cached: empty.
    static const std::vector<std::string>& defaultRelays();

    // The cached list, or defaultRelays() when none is cached or it does not decode.
    static std::vector<std::string> current(const Platform::UserDefaults& defaults);

    // The HTTP client the registry fetches and probes with, and the CA certificates to trust
    // instead of the system's (for a private deployment or a test).
    struct Http {
        Platform::HttpClient& client;
        std::optional<std::string> caInfo;
    };

    // Fetches the relay list from the configured relay-list endpoint and caches the body when
    // it decodes, whatever the HTTP status. Never fails: without a configured endpoint, or on
    // any failure, the cache stays as it was. The cache goes into the settings file on the
    // executor this runs on.
    static asio::awaitable<void> refresh(Http http, Platform::UserDefaults& defaults);

    // The relays that answer a probe, in input order (a URL listed twice comes back twice).
    // The probes run at once.
    static asio::awaitable<std::vector<std::string>> usableRelays(std::vector<std::string> urls,
                                                                  Http http);

    // The relays of a relay-list document ({"version": n?, "relays": [...]}); throws
    // Platform::DecodingError for a body that is no such document.
    static std::vector<std::string> decodeRelayList(std::span<const std::uint8_t> body);

private:
    // Any HTTP answer counts, whatever its status.
    static asio::awaitable<bool> isReachable(std::string url, Http http);
};

} // namespace RelayCore
