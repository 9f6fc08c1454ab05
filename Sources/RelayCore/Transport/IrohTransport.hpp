#pragma once

#include "P2P/Address/RelayMap.hpp"
#include "Platform/UserDefaults.hpp"

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace RelayCore {

// Settings and small operations that the peer-to-peer host and client share.
class IrohTransport {
public:
    IrohTransport() = delete;

    // The stream protocol identifier both sides announce and request.
    static const std::vector<std::uint8_t>& alpn();
    static std::string alpnText() { return {alpn().begin(), alpn().end()}; }

    static constexpr const char* relayOverrideKey = "relayOverride";
    // The override that selects the library's default relays.
    static constexpr const char* libraryDefaultsKeyword = "defaults";
    static constexpr std::uint16_t ownRelayQuicPort = 7842;

    // ZEMBLY_RELAY when set and not empty, else the "relayOverride" default when not
    // empty, else "auto".
    static std::string
    relayOverride(const Platform::UserDefaults& defaults = Platform::UserDefaults::standard());

    // A custom relay mode over the given relays (the default relays when none are given),
    // each with the QUIC port 7842 and the configured access token; throws what the relay
    // map throws for a URL it does not accept.
    static P2P::RelayMode
    ownRelayMode(const std::vector<std::string>& urls,
                 const Platform::UserDefaults& defaults = Platform::UserDefaults::standard());

    // True for an address of a local proxy or TUN interface (198.18.0.0/15, 100.64.0.0/10).
    static bool isProxyTunAddr(std::string_view address);

    struct PeerInfo {
        std::vector<std::string> directAddrs;
        std::optional<std::string> relayUrl;
    };
    // The direct addresses and relay URL of a ticket; empty for text that is no ticket.
    static PeerInfo peerInfo(std::string_view ticket);

    struct TimeoutError : std::exception {
        const char* what() const noexcept override { return "IrohTransport.TimeoutError"; }
    };

    // The operation's result, or TimeoutError once `nanoseconds` have passed. The loser is
    // abandoned, never awaited: an operation that never ends keeps running in the background
    // and its result is dropped. Runs on the caller's executor (one thread).
    template <typename T>
    static asio::awaitable<T> withTimeout(std::uint64_t nanoseconds, asio::awaitable<T> operation);
    static asio::awaitable<void> withTimeout(std::uint64_t nanoseconds,
                                             asio::awaitable<void> operation);

private:
    template <typename T>
    struct Race {
        explicit Race(const asio::any_io_executor& executor)
            : timer(executor), wake(executor, asio::steady_timer::time_point::max()) {}
        asio::steady_timer timer;
        asio::steady_timer wake;
        bool decided = false;
        bool timedOut = false;
        std::exception_ptr failure;
        std::optional<T> value;
    };

    template <typename T>
    static asio::awaitable<std::optional<T>> asOptional(asio::awaitable<T> operation) {
        co_return co_await std::move(operation);
    }
};

template <typename T>
asio::awaitable<T> IrohTransport::withTimeout(std::uint64_t nanoseconds,
                                              asio::awaitable<T> operation) {
    auto executor = co_await asio::this_coro::executor;
    auto race = std::make_shared<Race<T>>(executor);
    asio::co_spawn(executor, asOptional(std::move(operation)),
                   [race](std::exception_ptr failure, std::optional<T> value) {
                       if (race->decided) {
                           return; // the timer won; this late result is dropped
                       }
                       race->decided = true;
                       race->failure = failure;
                       race->value = std::move(value);
                       race->timer.cancel();
                       race->wake.cancel();
                   });
    // A limit beyond the signed range of a duration means no limit, not a past deadline.
    const auto limit = std::min<std::uint64_t>(
        nanoseconds, static_cast<std::uint64_t>(std::chrono::nanoseconds::max().count()));
    race->timer.expires_after(std::chrono::nanoseconds(static_cast<std::int64_t>(limit)));
    race->timer.async_wait([race](const asio::error_code& error) {
        if (error || race->decided) {
            return;
        }
        race->decided = true;
        race->timedOut = true;
        race->wake.cancel();
    });
    while (!race->decided) {
        asio::error_code ignored;
        co_await race->wake.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    if (race->timedOut) {
        throw TimeoutError();
    }
    if (race->failure) {
        std::rethrow_exception(race->failure);
    }
    co_return std::move(*race->value);
}

} // namespace RelayCore
