// Proxy benchmark helper, driven by scripts/bench:
//   ProxyBenchmark serve                    fast model server + proxy in front; prints their ports
//                                           and the key, runs until SIGINT/SIGTERM
//   ProxyBenchmark first-chunk D P KEY N    N streamed chats each straight to port D and through
//                                           the proxy on port P; prints first-line delays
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

int serve() {
    FastModelServer upstream(2);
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

int firstChunk(std::uint16_t directPort, std::uint16_t proxyPort, const std::string& key,
               int iterations) {
    FirstChunkProbe direct(directPort, "");
    FirstChunkProbe proxied(proxyPort, "Authorization: Bearer " + key + "\r\n");
    std::vector<double> directMicros;
    std::vector<double> proxiedMicros;
    auto micros = [](std::chrono::nanoseconds d) {
        return static_cast<double>(d.count()) / 1000.0;
    };
    for (int i = 0; i < iterations; ++i) {
        directMicros.push_back(micros(direct.measureOnce()));
        proxiedMicros.push_back(micros(proxied.measureOnce()));
    }
    const double directMedian = percentile(directMicros, 0.5);
    const double proxiedMedian = percentile(proxiedMicros, 0.5);
    std::printf("first streamed line: direct p50 %.1f us p99 %.1f us; proxy p50 %.1f us p99 %.1f "
                "us; proxy - direct (p50) %.1f us\n",
                directMedian, percentile(directMicros, 0.99), proxiedMedian,
                percentile(proxiedMicros, 0.99), proxiedMedian - directMedian);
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
        if (args.size() == 1 && args[0] == "serve") {
            return Benchmarks::serve();
        }
        if (args.size() == 5 && args[0] == "first-chunk") {
            return Benchmarks::firstChunk(static_cast<std::uint16_t>(std::stoi(args[1])),
                                          static_cast<std::uint16_t>(std::stoi(args[2])), args[3],
                                          std::stoi(args[4]));
        }
        if (args.size() == 1 && args[0] == "free-port") {
            return Benchmarks::freePort();
        }
    } catch (const std::exception& error) {
        std::cerr << "ProxyBenchmark: " << error.what() << std::endl;
        return 1;
    }
    std::cerr << "usage: ProxyBenchmark serve | first-chunk DIRECT PROXY KEY N | free-port\n";
    return 2;
}
