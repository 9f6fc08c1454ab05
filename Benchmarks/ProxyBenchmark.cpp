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
//   ProxyBenchmark wrk-summary LABEL=FILE... X/Y...
//                                           the table of wrk runs: each FILE holds a target's runs,
//                                           a line "REQUESTS/S P50-US P99-US" each, run by run; X/Y
//                                           names two targets by their letter in the order given
//                                           (a, b, ...), whose ratios are shown run by run
//   ProxyBenchmark turn-order COUNT ROUND   the order in which COUNT targets take their turns in
//                                           that round (from 0), one line
//   ProxyBenchmark free-port                prints a currently free loopback port

#include "FastModelServer.hpp"
#include "FirstChunkProbe.hpp"
#include "MacHostCore/Proxy/AuthProxy.hpp"
#include "Support/Rounds.hpp"
#include "Support/Statistics.hpp"

#include <asio.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <numeric>
#include <random>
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
// chat by chat, in an order drawn anew for every chat (from a fixed seed), so that noise on the
// machine, the place in the turn and the target just before (whose closing connections may
// still cost) hit them alike; a round's percentiles are one sample, and the samples' median and
// spread are shown. The first target is the model server itself (no key); the
// target named "nginx" is the reference for the ratios.
int firstChunk(const std::string& key, int repeats, int chats,
               const std::vector<ProbeTarget>& targets) {
    std::vector<FirstChunkProbe> probes;
    for (std::size_t index = 0; index < targets.size(); ++index) {
        probes.emplace_back(targets[index].port,
                            index == 0 ? "" : "Authorization: Bearer " + key + "\r\n");
    }
    std::vector<ProbeFigures> figures(targets.size());
    std::vector<std::size_t> order(targets.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::mt19937 shuffler(1);
    for (int repeat = 0; repeat < repeats; ++repeat) {
        std::vector<std::vector<double>> micros(targets.size());
        for (int chat = 0; chat < chats; ++chat) {
            std::shuffle(order.begin(), order.end(), shuffler);
            for (const auto index : order) {
                micros[index].push_back(static_cast<double>(probes[index].measureOnce().count()) /
                                        1000.0);
            }
        }
        for (std::size_t index = 0; index < targets.size(); ++index) {
            figures[index].p50s.push_back(median(micros[index]));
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
        return median(values);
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
                    targets[index].name.c_str(), median(p50s), *low, *high,
                    median(figures[index].p99s),
                    paired(index, [](double p50, double direct, double) { return p50 - direct; }),
                    paired(index, [](double p50, double, double nginx) { return p50 / nginx; }));
    }
    // Before and after a change: this build's proxy against the baseline's, repeat by repeat.
    const auto named = [&targets](std::string_view name) {
        return static_cast<std::size_t>(
            std::find_if(targets.begin(), targets.end(),
                         [name](const ProbeTarget& target) { return target.name == name; }) -
            targets.begin());
    };
    if (const auto proxy = named("AuthProxy"), baseline = named("baseline");
        proxy < targets.size() && baseline < targets.size()) {
        std::printf("  p50 AuthProxy/baseline per repeat: %s\n",
                    withMedian(ratios(figures[proxy].p50s, figures[baseline].p50s), 2).c_str());
    }
    return 0;
}

// One wrk run of a target.
struct WrkRun {
    double requestsPerSecond = 0;
    double p50Micros = 0;
    double p99Micros = 0;
};

struct WrkTarget {
    std::string label;
    std::vector<WrkRun> runs;

    std::vector<double> figure(double WrkRun::*member) const {
        std::vector<double> values;
        for (const auto& run : runs) {
            values.push_back(run.*member);
        }
        return values;
    }
};

// The runs' medians per target, and the ratios of pairs of targets run by run: a run measured
// every target in turn, under the same load.
int wrkSummary(const std::vector<WrkTarget>& targets,
               const std::vector<std::pair<std::size_t, std::size_t>>& pairs) {
    std::printf("  %-26s %10s %17s %10s %10s\n", "target", "req/s", "spread of req/s", "p50 us",
                "p99 us");
    for (const auto& target : targets) {
        const auto rates = target.figure(&WrkRun::requestsPerSecond);
        const auto rate = median(rates);
        const auto [low, high] = std::minmax_element(rates.begin(), rates.end());
        char spread[40];
        std::snprintf(spread, sizeof spread, "%+.0f%% .. %+.0f%%", (*low / rate - 1) * 100,
                      (*high / rate - 1) * 100);
        std::printf("  %-26s %10.0f %17s %10.1f %10.1f\n", target.label.c_str(), rate, spread,
                    median(target.figure(&WrkRun::p50Micros)),
                    median(target.figure(&WrkRun::p99Micros)));
    }
    for (const auto& [name, member] : {std::pair{"requests/s", &WrkRun::requestsPerSecond},
                                       {"p50 latency", &WrkRun::p50Micros}}) {
        std::printf("  %s, ratios run by run:\n", name);
        for (const auto& [over, under] : pairs) {
            std::printf(
                "    %c/%c  %s\n", static_cast<char>('a' + over), static_cast<char>('a' + under),
                withMedian(ratios(targets[over].figure(member), targets[under].figure(member)), 2)
                    .c_str());
        }
    }
    return 0;
}

WrkTarget readWrkRuns(const std::string& label, const std::string& path) {
    std::ifstream file(path);
    WrkTarget target{label, {}};
    for (WrkRun run; file >> run.requestsPerSecond >> run.p50Micros >> run.p99Micros;) {
        target.runs.push_back(run);
    }
    if (target.runs.empty()) {
        throw std::runtime_error("no wrk runs in " + path);
    }
    return target;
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
            return Benchmarks::firstChunk(args[1], std::stoi(args[2]), std::stoi(args[3]), targets);
        }
        if (args.size() >= 2 && args[0] == "wrk-summary") {
            std::vector<Benchmarks::WrkTarget> targets;
            std::vector<std::pair<std::size_t, std::size_t>> pairs;
            for (std::size_t index = 1; index < args.size(); ++index) {
                const auto& arg = args[index];
                if (const auto equals = arg.find('='); equals != std::string::npos) {
                    targets.push_back(
                        Benchmarks::readWrkRuns(arg.substr(0, equals), arg.substr(equals + 1)));
                } else if (arg.size() == 3 && arg[1] == '/') {
                    pairs.emplace_back(arg[0] - 'a', arg[2] - 'a');
                }
            }
            for (const auto& [over, under] : pairs) {
                if (over >= targets.size() || under >= targets.size()) {
                    throw std::invalid_argument("a ratio of a target not given");
                }
            }
            return Benchmarks::wrkSummary(targets, pairs);
        }
        if (args.size() == 3 && args[0] == "turn-order") {
            for (const auto index :
                 Benchmarks::turnOrder(std::stoul(args[1]), std::stoul(args[2]))) {
                std::cout << index << ' ';
            }
            std::cout << std::endl;
            return 0;
        }
        if (args.size() == 1 && args[0] == "free-port") {
            return Benchmarks::freePort();
        }
    } catch (const std::exception& error) {
        std::cerr << "ProxyBenchmark: " << error.what() << std::endl;
        return 1;
    }
    std::cerr << "usage: ProxyBenchmark model-server [keep-alive] | proxy UPSTREAM-PORT | "
                 "first-chunk KEY REPEATS CHATS DIRECT NAME=PORT... | "
                 "wrk-summary LABEL=FILE... X/Y... | turn-order COUNT ROUND | free-port\n";
    return 2;
}
