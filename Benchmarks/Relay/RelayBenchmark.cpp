// Loopback figures of the relay path against the direct path, in one run: one-way
// throughput of one stream and request/answer latency over an open connection. The dialler
// reaches the relay through a filter that keeps the endpoints from learning each other's
// direct addresses, so the relayed connection stays relayed; the relay figures include the
// filter's extra loopback hop.
#include "CandidateFilter.hpp"
#include "P2P/Endpoint/Endpoint.hpp"
#include "P2P/Relay/DatagramRelay.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* protocol = "zembly/bench/1";
// 32 MiB per upload, so dividing by 1 << 20 later gives whole MiB per second.
constexpr std::size_t bulkBytes = 32 << 20;
constexpr int bulkRuns = 5;
// Below the 256 streams a connection may open before the peer grants more.
constexpr int requestRuns = 200;
constexpr std::size_t requestBytes = 1024;

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// Takes a copy, sorts it and picks the element at floor(fraction * (n - 1)): for 200 latencies,
// 0.99 gives index 197; for 5 bulk runs, 0.5 gives index 2, the median.
double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

// Echoes small requests; a bulk upload gets an 8-byte acknowledgement.
asio::awaitable<void> serveConnection(P2P::Connection connection) {
    try {
        for (;;) {
            auto stream = co_await connection.acceptBi();
            // Reads the whole request stream, up to 256 MiB, before answering.
            auto request = co_await stream.recv.readToEnd(256 << 20);
            // Anything over 1 MiB is a bulk upload and gets only its first 8 bytes back, so the
            // timed upload is not followed by a 32 MiB echo; 1024-byte requests come back whole.
            if (request.size() > (1 << 20)) {
                request.resize(8);
            }
            co_await stream.send.writeAll(request);
            co_await stream.send.finish();
        }
    } catch (const std::exception&) {
    }
}

asio::awaitable<void> serve(P2P::Endpoint& listener) {
    auto executor = co_await asio::this_coro::executor;
    // The loop ends when accept yields nothing, once the listener is closed.
    while (auto incoming = co_await listener.accept()) {
        // The inner await accepts the incoming attempt; the outer one waits for the connection to
        // finish setting up.
        auto connection = co_await (co_await incoming->accept()).complete();
        // Each connection is served on its own coroutine so this loop can keep accepting.
        asio::co_spawn(executor, serveConnection(std::move(connection)), asio::detached);
    }
}

// One new bidirectional stream per exchange; finish() ends the send side so the server's readToEnd
// returns, and the reply is read to its end, so a timing covers upload and answer.
asio::awaitable<void> roundTrip(P2P::Connection& connection,
                                const std::vector<std::uint8_t>& request) {
    auto stream = co_await connection.openBi();
    co_await stream.send.writeAll(request);
    co_await stream.send.finish();
    co_await stream.recv.readToEnd(256 << 20);
}

struct Figures {
    double throughputMiBs = 0;
    double latencyP50Ms = 0;
    double latencyP99Ms = 0;
    bool viaRelay = false;
};

asio::awaitable<Figures> measure(P2P::Endpoint& dialler, P2P::EndpointAddress address) {
    auto connection = co_await dialler.connect(std::move(address), protocol);
    std::vector<std::uint8_t> small(requestBytes, 0x33);
    // Untimed, so the first measured run does not pay for path setup.
    co_await roundTrip(connection, small); // settles the path
    std::vector<double> bulk;
    std::vector<std::uint8_t> payload(bulkBytes, 0x5a);
    for (int run = 0; run < bulkRuns; ++run) {
        auto started = Clock::now();
        co_await roundTrip(connection, payload);
        // For example, 32 MiB in 0.1 s records 320 MiB/s.
        bulk.push_back(static_cast<double>(bulkBytes) / (1 << 20) /
                       seconds(Clock::now() - started));
    }
    std::vector<double> latencies;
    for (int run = 0; run < requestRuns; ++run) {
        auto started = Clock::now();
        co_await roundTrip(connection, small);
        latencies.push_back(seconds(Clock::now() - started) * 1000);
    }
    Figures figures{percentile(bulk, 0.5), percentile(latencies, 0.5), percentile(latencies, 0.99),
                    false};
    // Read after the timed runs, from whichever path is selected at that point; it stays false if
    // none is marked selected.
    for (const auto& path : connection.pathSnapshots()) {
        if (path.selected) {
            figures.viaRelay = path.isRelay;
        }
    }
    connection.close();
    co_return figures;
}

} // namespace

int main() {
    P2P::DatagramRelayOptions relayOptions;
    // Port 0 lets the system choose; the chosen port is read back from listenEndpoints().
    relayOptions.listenAddresses = {{asio::ip::make_address("127.0.0.1"), 0}};
    relayOptions.quicPort = 0;
    relayOptions.maxQueuedBytesPerClient = 16 << 20;
    P2P::DatagramRelay relay(relayOptions);
    auto relayUrl = "http://127.0.0.1:" + std::to_string(relay.listenEndpoints().at(0).port());

    asio::io_context context;
    auto work = asio::make_work_guard(context);
    // The context runs on its own thread while main blocks on futures; the work guard keeps run()
    // from returning while nothing is queued.
    std::thread thread([&] { context.run(); });
    // The filter forwards to the relay; only the dialler's relay URL points at it, the listener
    // talks to the relay directly.
    CandidateFilter filter(context, relay.listenEndpoints().at(0));
    auto filteredUrl = "http://127.0.0.1:" + std::to_string(filter.port());

    auto options = [&](const std::string& url) {
        P2P::EndpointOptions result;
        result.protocols = {protocol};
        P2P::RelayMap map;
        // Both endpoints share the relay's QUIC port and differ only in the URL they are given.
        map.insert({url, relay.quicEndpoints().at(0).port(), std::nullopt});
        result.relayMode = P2P::RelayMode::custom(map);
        return result;
    };
    auto listener = P2P::Endpoint::bind(options(relayUrl));
    auto dialler = P2P::Endpoint::bind(options(filteredUrl));
    // Both endpoints must be online before any connect or accept.
    asio::co_spawn(context, listener.online(), asio::use_future).get();
    asio::co_spawn(context, dialler.online(), asio::use_future).get();
    asio::co_spawn(context, serve(listener), asio::detached);

    auto full = listener.address();
    // The direct address drops the relay URL and keeps one loopback address on the listener's
    // first direct port.
    auto direct = full;
    direct.relayUrl.reset();
    direct.directAddresses = {
        {asio::ip::make_address("127.0.0.1"), full.directAddresses.at(0).port()}};
    // The relayed address keeps the relay URL with no direct addresses, leaving the relay as its
    // only route.
    auto relayed = full.withDirectAddresses({});

    // Direct is measured first, then relay, one after the other on the same dialler.
    auto directFigures = asio::co_spawn(context, measure(dialler, direct), asio::use_future).get();
    auto relayFigures = asio::co_spawn(context, measure(dialler, relayed), asio::use_future).get();

    std::printf("relay benchmark (loopback, %d x %zu MiB uploads, %d x %zu-byte requests)\n",
                bulkRuns, bulkBytes >> 20, requestRuns, requestBytes);
    for (const auto& [name, figures] :
         {std::pair{"direct", directFigures}, std::pair{"relay ", relayFigures}}) {
        std::printf("  %s  path=%s  throughput %.1f MiB/s  request p50 %.3f ms  p99 %.3f ms\n",
                    name, figures.viaRelay ? "relay" : "direct", figures.throughputMiBs,
                    figures.latencyP50Ms, figures.latencyP99Ms);
    }
    std::printf("  relay/direct throughput ratio %.2f (goal >= 0.33)\n",
                relayFigures.throughputMiBs / directFigures.throughputMiBs);
    std::printf("  relay added latency p50 %.3f ms (goal < 2 ms)\n",
                relayFigures.latencyP50Ms - directFigures.latencyP50Ms);

    // Endpoints and filter are closed before the work guard is dropped, so run() can return and
    // the join completes.
    listener.close();
    dialler.close();
    filter.close();
    work.reset();
    thread.join();
    return 0;
}
