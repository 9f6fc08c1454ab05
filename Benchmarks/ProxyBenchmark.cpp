// Proxy benchmark helper, driven by scripts/bench:
//   ProxyBenchmark serve [keep-alive]       fast model server + proxy in front; prints their ports
//                                           and the key, runs until SIGINT/SIGTERM. The model
//                                           server honours "Connection: close" unless told
//                                           "keep-alive"
//   ProxyBenchmark first-chunk KEY N D P [NAME=PORT...]
//                                           N streamed chats each straight to port D, through the
//                                           proxy on port P and through every other named proxy
//                                           (with the key); prints first-line delays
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

int serve(FastModelServer::ClosePolicy policy) {
    FastModelServer upstream(2, policy);
    MacHostCore::AuthProxy proxy(MacHostCore::AuthProxyConfiguration(
        "127.0.0.1", 0, "127.0.0.1", upstream.port(), std::string(benchmarkKey), 1'000'000'000,
        std::nullopt, std::nullopt, std::chrono::seconds(1), false));
    proxy.start();
    std::cout << "upstream " << upstream.port() << "\nproxy " << proxy.port() << "\nkey "
              << benchmarkKey << std::endl;
    asio::io_context context;
    asio::signal_set signals(context, SIGINT, SIGTERM);
    signals.async_wait([](const asio::error_code&, int) {});
    context.run();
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

// Probes the targets in turn, one chat each per round, so that noise hits them alike.
int firstChunk(const std::string& key, int iterations, const std::vector<ProbeTarget>& targets) {
    std::vector<FirstChunkProbe> probes;
    for (std::size_t index = 0; index < targets.size(); ++index) {
        probes.emplace_back(targets[index].port,
                            index == 0 ? "" : "Authorization: Bearer " + key + "\r\n");
    }
    std::vector<std::vector<double>> micros(targets.size());
    for (int i = 0; i < iterations; ++i) {
        for (std::size_t index = 0; index < probes.size(); ++index) {
            micros[index].push_back(static_cast<double>(probes[index].measureOnce().count()) /
                                    1000.0);
        }
    }
    const double directMedian = percentile(micros[0], 0.5);
    std::printf("first streamed line, %d chats each:\n", iterations);
    for (std::size_t index = 0; index < targets.size(); ++index) {
        const double median = percentile(micros[index], 0.5);
        std::printf("  %-10s p50 %7.1f us  p99 %7.1f us  p50 - direct %6.1f us\n",
                    targets[index].name.c_str(), median, percentile(micros[index], 0.99),
                    median - directMedian);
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
        if (args.size() == 1 && args[0] == "serve") {
            return Benchmarks::serve(Policy::honourConnectionClose);
        }
        if (args.size() == 2 && args[0] == "serve" && args[1] == "keep-alive") {
            return Benchmarks::serve(Policy::keepAlive);
        }
        if (args.size() >= 5 && args[0] == "first-chunk") {
            auto port = [](const std::string& text) {
                return static_cast<std::uint16_t>(std::stoi(text));
            };
            std::vector<Benchmarks::ProbeTarget> targets{{"direct", port(args[3])},
                                                         {"AuthProxy", port(args[4])}};
            for (std::size_t index = 5; index < args.size(); ++index) {
                const auto equals = args[index].find('=');
                targets.push_back(
                    {args[index].substr(0, equals), port(args[index].substr(equals + 1))});
            }
            return Benchmarks::firstChunk(args[1], std::stoi(args[2]), targets);
        }
        if (args.size() == 1 && args[0] == "free-port") {
            return Benchmarks::freePort();
        }
    } catch (const std::exception& error) {
        std::cerr << "ProxyBenchmark: " << error.what() << std::endl;
        return 1;
    }
    std::cerr << "usage: ProxyBenchmark serve [keep-alive] | first-chunk KEY N DIRECT PROXY "
                 "[NAME=PORT...] | free-port\n";
    return 2;
}
