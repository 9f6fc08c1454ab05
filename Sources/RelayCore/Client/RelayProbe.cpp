/*
 * Probes relays all at once: usableRelays starts one isReachable coroutine per URL on the current
 * executor, each reporting a (url, reachable) verdict into a shared stream, then gathers one
 * verdict per URL and keeps the reachable ones in input order. isReachable counts a fully read
 * answer as reachable and any exception as not.
 */
#include "RelayCore/Client/RelayProbe.hpp"

#include "Platform/AsyncStream.hpp"
#include "Platform/HttpClient.hpp"

#include <chrono>
#include <memory>
#include <set>
#include <utility>

namespace RelayCore {

asio::awaitable<std::vector<std::string>> RelayProbe::usableRelays(std::vector<std::string> urls) {
    if (urls.empty()) {
        co_return std::vector<std::string>{};
    }
    using Verdict = std::pair<std::string, bool>;
    auto [verdicts, sink] = Platform::AsyncStream<Verdict>::make();
    auto executor = co_await asio::this_coro::executor;
    for (const auto& url : urls) {
        auto probe = [](std::string target,
                        Platform::AsyncStream<Verdict>::Sink report) -> asio::awaitable<void> {
            const bool reachable = co_await isReachable(target);
            report.yield({std::move(target), reachable});
        };
        asio::co_spawn(executor, probe(url, sink), asio::detached);
    }
    std::set<std::string> answered;
    // Stops after one verdict per URL instead of waiting for the stream to end.
    for (std::size_t pending = urls.size(); pending > 0; --pending) {
        auto verdict = co_await verdicts.next();
        if (!verdict) {
            break;
        }
        if (verdict->second) {
            answered.insert(std::move(verdict->first));
        }
    }
    std::vector<std::string> usable;
    // Walks the input rather than the set, so order is kept and duplicates survive: [a, b, a] with
    // only a answering gives [a, a].
    for (auto& url : urls) {
        if (answered.contains(url)) {
            usable.push_back(std::move(url));
        }
    }
    co_return usable;
}

asio::awaitable<bool> RelayProbe::isReachable(std::string url) {
    // A session of its own per probe, as nothing of it is kept.
    auto session = std::make_shared<Platform::HttpClient>();
    Platform::HttpRequest request;
    request.url = std::move(url);
    request.idleTimeout = std::chrono::milliseconds(2500);
    try {
        auto response = co_await session->send(std::move(request));
        // The body is read too, so an answer broken off midway counts as unreachable.
        co_await response.readAll();
        co_return true;
    } catch (...) {
        co_return false;
    }
}

} // namespace RelayCore
