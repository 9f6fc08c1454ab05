// Idle connections against the datagram relay (zembly-relay, with its default limits): from
// ZEMBLY_BENCH_SOURCES (default 4) source addresses (127.0.0.2, ...) an attacker holds as many
// connections as the relay lets each address hold (ZEMBLY_BENCH_PER_SOURCE, default 16) and
// never says hello; each one the relay closes is opened again at once. Meanwhile endpoints
// with the relay as their home relay come online one after another: printed is how long each
// takes, without the attack and under it (ZEMBLY_BENCH_ENDPOINTS each, default 10; one that is
// not in after ZEMBLY_BENCH_GIVE_UP_SECONDS, default 30, counts as locked out). With enough
// sources (ZEMBLY_BENCH_SOURCES=70 and more) the attack fills every place the relay has.
#include "P2P/Endpoint/Endpoint.hpp"
#include "P2P/Relay/DatagramRelay.hpp"
#include "Platform/DescriptorLimit.hpp"
#include "Platform/WithTimeout.hpp"
#include "Support/EventLoopThread.hpp"

#include <asio.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t setting(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::strtoull(value, nullptr, 10) : fallback;
}

struct GaveUp {};

// Holds one place at the relay from `source`: connects, waits for the relay to close the
// connection, connects again, until told to stop.
asio::awaitable<void> holdPlace(asio::ip::tcp::endpoint relay, std::string source,
                                const std::atomic<bool>& stop, std::atomic<std::uint64_t>& opened) {
    auto executor = co_await asio::this_coro::executor;
    std::array<std::uint8_t, 256> ignored{};
    while (!stop) {
        asio::ip::tcp::socket socket(executor);
        asio::error_code error;
        socket.open(asio::ip::tcp::v4(), error);
        socket.bind({asio::ip::make_address(source), 0}, error);
        co_await socket.async_connect(relay, asio::redirect_error(asio::use_awaitable, error));
        if (error) {
            continue;
        }
        ++opened;
        while (!error && !stop) {
            co_await socket.async_read_some(asio::buffer(ignored),
                                            asio::redirect_error(asio::use_awaitable, error));
        }
    }
}

// How long a fresh endpoint takes to be connected to its home relay; none when it gave up.
std::optional<double> comeOnline(TestSupport::EventLoopThread& loop, const P2P::RelayMap& relays,
                                 std::chrono::seconds giveUp) {
    P2P::EndpointOptions options;
    options.relayMode = P2P::RelayMode::custom(relays);
    auto endpoint = P2P::Endpoint::bind(options);
    const auto start = Clock::now();
    std::optional<double> took;
    try {
        loop.run(Platform::withTimeout<GaveUp>(giveUp, endpoint.online()), giveUp * 2);
        took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    } catch (const GaveUp&) {
    }
    loop.run(endpoint.closeAndWait());
    return took;
}

void report(const char* what, std::vector<std::optional<double>> times) {
    std::vector<double> admitted;
    for (const auto& time : times) {
        if (time) {
            admitted.push_back(*time);
        }
    }
    std::sort(admitted.begin(), admitted.end());
    if (admitted.empty()) {
        std::printf("  %-24s none of %zu endpoints got in\n", what, times.size());
        return;
    }
    std::printf("  %-24s %zu/%zu in; median %.1f ms, max %.1f ms\n", what, admitted.size(),
                times.size(), admitted[admitted.size() / 2], admitted.back());
}

} // namespace

int main() {
    Platform::raiseDescriptorLimit(); // the relay and the attacker share this process
    const auto sources = setting("ZEMBLY_BENCH_SOURCES", 4);
    const auto perSource = setting("ZEMBLY_BENCH_PER_SOURCE", 16);
    const auto endpoints = setting("ZEMBLY_BENCH_ENDPOINTS", 10);
    const auto giveUp = std::chrono::seconds(setting("ZEMBLY_BENCH_GIVE_UP_SECONDS", 30));

    P2P::DatagramRelayOptions options;
    options.listenAddresses = {{asio::ip::make_address("127.0.0.1"), 0}};
    options.quicPort = 0;
    P2P::DatagramRelay relay(options);
    const auto listen = relay.listenEndpoints().at(0);
    P2P::RelayMap relays;
    relays.insert({"http://127.0.0.1:" + std::to_string(listen.port()),
                   relay.quicEndpoints().at(0).port(), std::nullopt});

    std::printf("Relay lockout: %llu sources holding %llu idle connections each\n",
                static_cast<unsigned long long>(sources),
                static_cast<unsigned long long>(perSource));
    TestSupport::EventLoopThread phones;
    std::vector<std::optional<double>> quiet;
    for (std::uint64_t i = 0; i < endpoints; ++i) {
        quiet.push_back(comeOnline(phones, relays, giveUp));
    }
    report("without the attack:", quiet);

    TestSupport::EventLoopThread attacker(TestSupport::LeftoverWork::drop);
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> opened{0};
    for (std::uint64_t source = 0; source < sources; ++source) {
        for (std::uint64_t place = 0; place < perSource; ++place) {
            asio::co_spawn(attacker.context(),
                           holdPlace(listen, "127.0.0." + std::to_string(2 + source), stop, opened),
                           asio::detached);
        }
    }
    while (opened < sources * perSource) {
        std::this_thread::yield(); // the attack is in place before the first endpoint tries
    }
    const auto attackStart = Clock::now();
    std::vector<std::optional<double>> attacked;
    for (std::uint64_t i = 0; i < endpoints; ++i) {
        attacked.push_back(comeOnline(phones, relays, giveUp));
    }
    report("under the attack:", attacked);
    std::printf("  the attacker opened %llu connections in %.0f s\n",
                static_cast<unsigned long long>(opened.load()),
                std::chrono::duration<double>(Clock::now() - attackStart).count());
    stop = true;
    relay.stop();
    return 0;
}
