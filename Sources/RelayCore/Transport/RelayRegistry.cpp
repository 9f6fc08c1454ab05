/*
 * Keeps the list of relay URLs. `refresh` fetches a JSON body from the configured list URL and
 * caches it in the defaults only when it decodes, and `current` reads that cache back.
 * `usableRelays` probes a list concurrently and keeps the URLs that answered. A failed fetch,
 * decode or cache write leaves the cached list or the empty default list in place.
 */
#include "RelayCore/Transport/RelayRegistry.hpp"

#include "P2P/Address/RelayUrl.hpp"
#include "P2P/TransportError.hpp"
#include "Platform/JsonCoding.hpp"
#include "Platform/Wakeup.hpp"
#include "RelayCore/Transport/TransportSettings.hpp"

#include <asio/co_spawn.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <set>

namespace RelayCore {

namespace {

struct RelayListDTO {
    std::optional<std::int64_t> version;
    std::vector<std::string> relays;

    static RelayListDTO decode(const Platform::JsonObjectReader& object) {
        // `version` may be absent, but a body without `relays` fails to decode, and the callers
        // then fall back or keep what they had.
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

asio::awaitable<void> RelayRegistry::refresh(Http http, Platform::UserDefaults& defaults) {
    auto url = TransportSettings::relayListUrl(defaults);
    if (!url) {
        co_return;
    }
    std::string body;
    try {
        Platform::HttpRequest request;
        request.url = *url;
        request.caInfo = http.caInfo;
        auto response = co_await http.client.send(std::move(request));
        body = co_await response.readAll();
    } catch (const std::exception&) {
        co_return; // a transport failure changes nothing
    }
    std::vector<std::uint8_t> bytes(body.begin(), body.end());
    try {
        // Decoding first keeps a body that `current` could not read out of the cache.
        decodeRelayList(bytes);
        defaults.setData(cacheKey, bytes);
    } catch (const std::exception&) {
        // An undecodable body, or a cache that cannot be written, changes nothing.
    }
}

asio::awaitable<bool> RelayRegistry::isReachable(std::string url, Http http) {
    // Only a relay URL is probed, read as the relay map reads it: a relay that answers here is
    // one the endpoint can be given.
    try {
        P2P::RelayUrl::parse(url);
    } catch (const P2P::TransportError&) {
        co_return false;
    }
    try {
        Platform::HttpRequest request;
        request.url = std::move(url);
        // Bounds each probe to an idle gap of at most 2.5 s and at most 60 s in all.
        request.idleTimeout = std::chrono::milliseconds(2500);
        request.totalTimeout = std::chrono::seconds(60);
        request.caInfo = http.caInfo;
        auto response = co_await http.client.send(std::move(request));
        co_await response.readAll();
        // Any response whose body is read without an exception counts as reachable.
        co_return true;
    } catch (const std::exception&) {
        co_return false;
    }
}

asio::awaitable<std::vector<std::string>> RelayRegistry::usableRelays(std::vector<std::string> urls,
                                                                      Http http) {
    if (urls.empty()) {
        co_return urls;
    }
    auto executor = co_await asio::this_coro::executor;
    struct Probes {
        explicit Probes(const asio::any_io_executor& executor, std::size_t count)
            : pending(count), allAnswered(executor) {}
        std::size_t pending;
        std::set<std::string> answering;
        Platform::Wakeup allAnswered;
    };
    // Held by each completion handler as well as here, so the shared count and set stay alive
    // whichever finishes last.
    auto probes = std::make_shared<Probes>(executor, urls.size());
    for (const auto& url : urls) {
        asio::co_spawn(executor, isReachable(url, http),
                       [probes, url](std::exception_ptr, bool reachable) {
                           if (reachable) {
                               probes->answering.insert(url);
                           }
                           if (--probes->pending == 0) {
                               probes->allAnswered.notify();
                           }
                       });
    }
    // The count is checked around each wait, so the loop leaves only once every probe has
    // answered.
    while (probes->pending > 0) {
        co_await probes->allAnswered.wait();
    }
    // Keeps the input order, and every copy of a URL that answered.
    std::erase_if(urls, [&](const std::string& url) { return !probes->answering.contains(url); });
    co_return urls;
}

} // namespace RelayCore
