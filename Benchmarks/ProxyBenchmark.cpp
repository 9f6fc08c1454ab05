// Proxy benchmark helper, driven by scripts/bench:
//   ProxyBenchmark model-server [keep-alive]
//                                           fast model server; prints its port, runs until
//                                           SIGINT/SIGTERM. It honours "Connection: close" unless
//                                           told "keep-alive"
//   ProxyBenchmark proxy UPSTREAM-PORT      AuthProxy in front of that port; prints its port and
//                                           the key, runs until SIGINT/SIGTERM
//   ProxyBenchmark first-chunk KEY R N D NAME=PORT...
//                                           R interleaved repeats of N streamed chats each straight
//                                           to port D and through every named proxy (with the
//                                           key); prints the first-line delays' medians and spread
//   ProxyBenchmark free-port                prints a currently free loopback port

#include "FastModelServer.hpp"
#include "FirstChunkProbe.hpp"
#include "MacHostCore/Proxy/AuthProxy.hpp"

#include <asio.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace Benchmarks {
namespace {

constexpr std::string_view benchmarkKey = "sk-qz-benchmark-key-0123456789abcdefghij";

void runUntilSignalled() {
    asio::io_context context;
    asio::signal_set signals(context, SIGINT, SIGTERM);
    signals.async_wait([](const asio::error_code&, int) {});
    context.run();
}

int serveModel(FastModelServer::ClosePolicy policy) {
    FastModelServer upstream(2, policy);
    std::cout << "upstream " << upstream.port() << std::endl;
    runUntilSignalled();
    return 0;
}

int serveProxy(std::uint16_t upstreamPort) {
    MacHostCore::AuthProxy proxy(MacHostCore::AuthProxyConfiguration(
        "127.0.0.1", 0, "127.0.0.1", upstreamPort, std::string(benchmarkKey), 1'000'000'000,
        std::nullopt, std::nullopt, std::chrono::seconds(1), false));
    proxy.start();
    std::cout << "proxy " << proxy.port() << "\nkey " << benchmarkKey << std::endl;
    runUntilSignalled();
    proxy.stop();
    return 0;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

struct ProbeTarget {
    std::string name;
    std::uint16_t port;
};

// What one target showed over the repeats: the p50 and p99 of each repeat's chats.
struct ProbeFigures {
    std::vector<double> p50s;
    std::vector<double> p99s;
};

// `repeats` rounds of `chats` streamed chats per target. Within a round the targets take turns
// chat by chat, each round starting with the next target, so that noise on the machine hits
// them alike; a round's percentiles are one sample, and the samples' median and spread are shown.
// The first target is the model server itself (no key); the target named "nginx" is the
// reference for the ratios.
int firstChunk(const std::string& key, int repeats, int chats,
               const std::vector<ProbeTarget>& targets) {
    std::vector<FirstChunkProbe> probes;
    for (std::size_t index = 0; index < targets.size(); ++index) {
        probes.emplace_back(targets[index].port,
                            index == 0 ? "" : "Authorization: Bearer " + key + "\r\n");
    }
    std::vector<ProbeFigures> figures(targets.size());
    for (int repeat = 0; repeat < repeats; ++repeat) {
        std::vector<std::vector<double>> micros(targets.size());
        for (int chat = 0; chat < chats; ++chat) {
            for (std::size_t turn = 0; turn < probes.size(); ++turn) {
                const std::size_t index = (turn + static_cast<std::size_t>(repeat)) % probes.size();
                micros[index].push_back(
                    static_cast<double>(probes[index].measureOnce().count()) / 1000.0);
            }
        }
        for (std::size_t index = 0; index < targets.size(); ++index) {
            figures[index].p50s.push_back(percentile(micros[index], 0.5));
            figures[index].p99s.push_back(percentile(micros[index], 0.99));
        }
    }
    // Differences and ratios are taken within each repeat, where the targets shared the machine's
    // load, and their median is shown.
    std::size_t reference = 0;
    for (std::size_t index = 0; index < targets.size(); ++index) {
        if (targets[index].name == "nginx") {
            reference = index;
        }
    }
    auto paired = [&](std::size_t index, auto compare) {
        std::vector<double> values;
        for (int repeat = 0; repeat < repeats; ++repeat) {
            values.push_back(compare(figures[index].p50s[repeat], figures[0].p50s[repeat],
                                     figures[reference].p50s[repeat]));
        }
        return percentile(values, 0.5);
    };
    std::printf("first streamed line, median over %d interleaved repeats of %d chats per target "
                "(spread: the repeats' lowest and highest p50; the difference to direct and the "
                "ratio to nginx are taken within each repeat):\n",
                repeats, chats);
    std::printf("  %-16s %9s %19s %9s %14s %10s\n", "target", "p50 us", "spread us", "p99 us",
                "p50 - direct", "p50/nginx");
    for (std::size_t index = 0; index < targets.size(); ++index) {
        const auto& p50s = figures[index].p50s;
        const auto [low, high] = std::minmax_element(p50s.begin(), p50s.end());
        std::printf("  %-16s %9.1f %8.1f .. %7.1f %9.1f %14.1f %10.2f\n",
                    targets[index].name.c_str(), percentile(p50s, 0.5), *low, *high,
                    percentile(figures[index].p99s, 0.5),
                    paired(index, [](double p50, double direct, double) { return p50 - direct; }),
                    paired(index, [](double p50, double, double nginx) { return p50 / nginx; }));
    }
    return 0;
}

int freePort() {
    asio::io_context context;
    asio::ip::tcp::acceptor acceptor(context, {asio::ip::make_address("127.0.0.1"), 0});
    std::cout << acceptor.local_endpoint().port() << std::endl;
    return 0;
}

} // namespace
} // namespace Benchmarks

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        using Policy = Benchmarks::FastModelServer::ClosePolicy;
        if (args.size() == 1 && args[0] == "model-server") {
            return Benchmarks::serveModel(Policy::honourConnectionClose);
        }
        if (args.size() == 2 && args[0] == "model-server" && args[1] == "keep-alive") {
            return Benchmarks::serveModel(Policy::keepAlive);
        }
        if (args.size() == 2 && args[0] == "proxy") {
            return Benchmarks::serveProxy(static_cast<std::uint16_t>(std::stoi(args[1])));
        }
        if (args.size() >= 6 && args[0] == "first-chunk") {
            auto port = [](const std::string& text) {
                return static_cast<std::uint16_t>(std::stoi(text));
            };
            std::vector<Benchmarks::ProbeTarget> targets{{"direct", port(args[4])}};
            for (std::size_t index = 5; index < args.size(); ++index) {
                const auto equals = args[index].find('=');
                targets.push_back(
                    {args[index].substr(0, equals), port(args[index].substr(equals + 1))});
            }
            return Benchmarks::firstChunk(args[1], std::stoi(args[2]), std::stoi(args[3]),
                                          targets);
        }
        if (args.size() == 1 && args[0] == "free-port") {
            return Benchmarks::freePort();
        }
    } catch (const std::exception& error) {
        std::cerr << "ProxyBenchmark: " << error.what() << std::endl;
        return 1;
    }
    std::cerr << "usage: ProxyBenchmark model-server [keep-alive] | proxy UPSTREAM-PORT | "
                 "first-chunk KEY REPEATS CHATS DIRECT NAME=PORT... | free-port\n";
    return 2;
}
