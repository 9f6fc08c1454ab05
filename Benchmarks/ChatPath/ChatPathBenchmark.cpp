// Time to first token and tokens per second of one streamed chat, over three roads: straight
// over HTTP, through the authenticating proxy, and through the peer-to-peer chat host and client
// on loopback (host -> proxy -> model server; the client on a thread of its own, as on the
// phone). The model server (FastModelServer, in this process) answers in the shapes of `modes`:
// bursts in one HTTP chunk, bursts of a chunk per line (as a model server that sends every line
// as it comes), and paced. Tokens per second are shown only for the bursts of many tokens: in a
// paced answer they measure the pacing, and ten tokens take a few microseconds.
//
// Each build's roads run in a worker process of that build. Each mode runs ZEMBLY_BENCH_RUNS
// rounds (default 7) after a warm-up; in a round every road times one chat per build, each
// round starting with the next road and, on every road, now one build first and now the other.
// Figures within a round shared the machine's load: the peer-to-peer road's lead over the proxy
// road and the ratios of one build to the other are taken per round, and their median shown.
//
//   ChatPathBenchmark [--baseline PROGRAM]  measures and prints; PROGRAM is this benchmark
//                                           built against another tree, the "before" to this
//                                           build's "after"
//   ChatPathBenchmark worker MODEL-PORT     one build's roads in front of the model server at
//                                           that port; each input line "ROAD MODEL TOKENS" times
//                                           one chat, answered "FIRST-TOKEN-MS TOKENS-PER-SECOND"

#include "FastModelServer.hpp"
#include "MacHostCore/Proxy/AuthProxy.hpp"
#include "Platform/HttpClient.hpp"
#include "Platform/UserDefaults.hpp"
#include "RelayCore/Client/IrohChatClient.hpp"
#include "RelayCore/Host/IrohChatHost.hpp"
#include "Shared/OllamaChatClient.hpp"
#include "Support/Rounds.hpp"
#include "Support/Statistics.hpp"
#include "Support/TemporaryFolder.hpp"
#include "Support/Workers.hpp"

#include <asio.hpp>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Benchmarks::ChatAnswerShape;
using Pieces = ChatAnswerShape::Pieces;

struct Mode {
    const char* name;
    ChatAnswerShape shape;
    // Whether tokens per second measure the road: many tokens, sent faster than a road takes
    // them.
    bool roadRate;
};

const std::array<Mode, 7> modes{{
    {"burst of 10 in one chunk", {10, Pieces::oneChunk, {}}, false},
    {"burst of 1000 in one chunk", {1000, Pieces::oneChunk, {}}, true},
    {"burst of 4000 in one chunk", {4000, Pieces::oneChunk, {}}, true},
    {"burst of 1000, a chunk per line", {1000, Pieces::chunkPerLine, {}}, true},
    {"burst of 4000, a chunk per line", {4000, Pieces::chunkPerLine, {}}, true},
    {"paced 100/s", {20, Pieces::paced, std::chrono::milliseconds(10)}, false},
    {"paced 1000/s", {100, Pieces::paced, std::chrono::milliseconds(1)}, false},
}};

enum Road : std::size_t { direct, throughProxy, peerToPeer, roadCount };
const std::array<const char*, roadCount> roadNames{"direct HTTP", "through proxy",
                                                   "P2P host+client"};

struct Timing {
    double firstTokenMs = 0;
    double tokensPerSecond = 0;
};

class Loop {
public:
    Loop() : work_(asio::make_work_guard(context_)), thread_([this] { context_.run(); }) {}
    ~Loop() {
        work_.reset();
        thread_.join();
    }
    asio::any_io_executor executor() { return context_.get_executor(); }
    template <typename T>
    T run(asio::awaitable<T> work) {
        return asio::co_spawn(context_, std::move(work), asio::use_future).get();
    }

private:
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
};

asio::awaitable<Timing> timeChat(Shared::ChatStreaming& backend, std::string model,
                                 std::size_t tokenCount) {
    const auto start = Clock::now();
    auto deltas = backend.streamChat(std::move(model), {Shared::ChatMessage{.content = "Hi"}});
    std::size_t tokens = 0;
    Clock::time_point first;
    Clock::time_point last;
    while (auto delta = co_await deltas.next()) {
        if (std::holds_alternative<Shared::ChatDelta::Token>(delta->value)) {
            if (tokens++ == 0) {
                first = Clock::now();
            }
        }
        last = Clock::now();
    }
    if (tokens != tokenCount) {
        throw std::runtime_error("the chat brought " + std::to_string(tokens) + " tokens");
    }
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    co_return Timing{ms(first - start),
                     static_cast<double>(tokens - 1) / (ms(last - first) / 1000.0)};
}

// A baseline build from before the host and the client were handed their settings reads the
// process-wide ones instead: local only, both use none of them that matter here.
template <typename Host = RelayCore::IrohChatHost>
std::shared_ptr<Host> createHost(std::shared_ptr<Shared::ChatStreaming> backend,
                                 const Platform::UserDefaults& settings) {
    const std::vector<std::string> noRelays;
    if constexpr (requires { Host::create(std::nullopt, backend, noRelays, true, settings); }) {
        return Host::create(std::nullopt, backend, noRelays, true, settings);
    } else {
        return Host::create(std::nullopt, backend, noRelays, true);
    }
}

template <typename Client = RelayCore::IrohChatClient>
std::shared_ptr<Client> createClient(const asio::any_io_executor& executor, std::string ticket,
                                     const Platform::UserDefaults& settings) {
    const std::vector<std::string> noRelays;
    if constexpr (requires {
                      Client::create(executor, ticket, std::nullopt, noRelays, true, settings);
                  }) {
        return Client::create(executor, std::move(ticket), std::nullopt, noRelays, true, settings);
    } else {
        return Client::create(executor, std::move(ticket), std::nullopt, noRelays, true);
    }
}

// One build's three roads in front of the model server at `modelPort`, timing a chat per
// request line until the input ends.
void work(std::uint16_t modelPort) {
    Benchmarks::RequestChannel requests;
    MacHostCore::AuthProxy proxy{MacHostCore::AuthProxyConfiguration(
        "127.0.0.1", 0, "127.0.0.1", modelPort, "user-key", 1'000'000, "first-party-key")};
    proxy.start();

    Loop loop;
    auto session = std::make_shared<Platform::HttpClient>();
    Shared::OllamaChatClient straight(
        {"http://127.0.0.1:" + std::to_string(modelPort), std::nullopt}, session, loop.executor());
    auto proxied = std::make_shared<Shared::OllamaChatClient>(
        Shared::OllamaEndpoint{"http://127.0.0.1:" + std::to_string(proxy.port()),
                               "first-party-key"},
        session, loop.executor());
    PlatformTests::TemporaryFolder settingsFolder;
    Platform::UserDefaults settings(settingsFolder.path() / "defaults.json");
    auto host = createHost(proxied, settings);
    loop.run(host->start());
    // The phone is another machine: its client runs on a thread of its own.
    Loop phone;
    auto client = createClient(phone.executor(), host->ticket(), settings);
    phone.run(client->start());

    const std::array<Shared::ChatStreaming*, roadCount> backends{&straight, proxied.get(),
                                                                 client.get()};
    const std::array<Loop*, roadCount> consumers{&loop, &loop, &phone};
    requests.serve([&](const std::string& request) {
        std::istringstream fields(request);
        std::size_t road = roadCount;
        std::string model;
        std::size_t tokens = 0;
        if (!(fields >> road >> model >> tokens) || road >= roadCount) {
            throw std::invalid_argument("not a chat request: " + request);
        }
        const auto timing = consumers[road]->run(timeChat(*backends[road], model, tokens));
        char answer[64];
        std::snprintf(answer, sizeof answer, "%.6f %.1f", timing.firstTokenMs,
                      timing.tokensPerSecond);
        return std::string(answer);
    });

    phone.run(client->close());
    loop.run(host->stop());
    proxy.stop();
}

// The timings of one mode: per road and build, one per round.
using ModeTimings = std::array<std::vector<std::vector<Timing>>, roadCount>;

std::vector<double> firstTokens(const std::vector<Timing>& timings) {
    std::vector<double> values;
    for (const auto& timing : timings) {
        values.push_back(timing.firstTokenMs);
    }
    return values;
}

std::vector<double> tokenRates(const std::vector<Timing>& timings) {
    std::vector<double> values;
    for (const auto& timing : timings) {
        values.push_back(timing.tokensPerSecond);
    }
    return values;
}

void printMode(const Mode& mode, const ModeTimings& timings,
               const std::vector<Benchmarks::WorkerProcess>& builds) {
    using Benchmarks::median;
    using Benchmarks::percentile;
    const std::size_t rounds = timings[direct][0].size();
    std::printf("%s, %zu rounds\n  %-16s %-7s %15s %23s %11s\n", mode.name, rounds, "road", "build",
                "first token ms", "p10 .. p90", mode.roadRate ? "tokens/s" : "");
    for (std::size_t road = 0; road < roadCount; ++road) {
        for (std::size_t build = 0; build < builds.size(); ++build) {
            const auto firstToken = firstTokens(timings[road][build]);
            std::printf("  %-16s %-7s %15.3f %11.3f .. %-9.3f", build == 0 ? roadNames[road] : "",
                        builds[build].label().c_str(), median(firstToken),
                        percentile(firstToken, 0.1), percentile(firstToken, 0.9));
            if (mode.roadRate) {
                std::printf(" %11.0f", median(tokenRates(timings[road][build])));
            }
            std::printf("\n");
        }
    }
    std::printf("  P2P minus proxy, first token ms per round:\n");
    for (std::size_t build = 0; build < builds.size(); ++build) {
        std::vector<double> leads;
        for (std::size_t round = 0; round < rounds; ++round) {
            leads.push_back(timings[peerToPeer][build][round].firstTokenMs -
                            timings[throughProxy][build][round].firstTokenMs);
        }
        std::printf("    %-7s %s\n", builds[build].label().c_str(),
                    Benchmarks::withMedian(leads, 3).c_str());
    }
    if (builds.size() < 2) {
        return;
    }
    std::printf("  %s/%s per round:\n", builds[1].label().c_str(), builds[0].label().c_str());
    for (std::size_t road = 0; road < roadCount; ++road) {
        const auto& before = timings[road][0];
        const auto& after = timings[road][1];
        std::printf(
            "    %-16s first token %s\n", roadNames[road],
            Benchmarks::withMedian(Benchmarks::ratios(firstTokens(after), firstTokens(before)), 2)
                .c_str());
        if (mode.roadRate) {
            std::printf(
                "    %-16s tokens/s    %s\n", "",
                Benchmarks::withMedian(Benchmarks::ratios(tokenRates(after), tokenRates(before)), 2)
                    .c_str());
        }
    }
}

Timing timeOn(Benchmarks::WorkerProcess& build, std::size_t road, const Mode& mode) {
    std::istringstream answer(build.ask(std::to_string(road) + " " + mode.shape.modelName() + " " +
                                        std::to_string(mode.shape.tokens)));
    Timing timing;
    if (!(answer >> timing.firstTokenMs >> timing.tokensPerSecond)) {
        throw std::runtime_error(build.label() + " answered something else than a timing");
    }
    return timing;
}

int compare(const std::string& self, const std::string& baseline) {
    Benchmarks::FastModelServer server(2);
    const auto port = std::to_string(server.port());
    std::vector<Benchmarks::WorkerProcess> builds;
    if (!baseline.empty()) {
        builds.emplace_back("before", std::vector<std::string>{baseline, "worker", port});
    }
    builds.emplace_back(baseline.empty() ? "this" : "after",
                        std::vector<std::string>{self, "worker", port});
    const std::size_t rounds = Benchmarks::roundsFromEnvironment(7);
    std::printf("Chat path benchmark: %zu rounds per mode%s\n", rounds,
                baseline.empty() ? "" : "; before: the baseline, after: this build");
    for (const auto& mode : modes) {
        ModeTimings timings;
        for (auto& perBuild : timings) {
            perBuild.resize(builds.size());
        }
        for (auto& build : builds) {
            for (std::size_t road = 0; road < roadCount; ++road) {
                timeOn(build, road, mode); // warm-up
            }
        }
        for (std::size_t round = 0; round < rounds; ++round) {
            const auto roads = Benchmarks::turnOrder(roadCount, round);
            for (std::size_t turn = 0; turn < roadCount; ++turn) {
                const auto road = roads[turn];
                for (const auto build : Benchmarks::turnOrder(builds.size(), round + turn)) {
                    timings[road][build].push_back(timeOn(builds[build], road, mode));
                }
            }
        }
        printMode(mode, timings, builds);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 2 && args[0] == "worker") {
            work(static_cast<std::uint16_t>(std::stoi(args[1])));
            return 0;
        }
        // A worker that died must not take this process with it.
        std::signal(SIGPIPE, SIG_IGN);
        if (args.empty()) {
            return compare(Benchmarks::thisProgram(), "");
        }
        if (args.size() == 2 && args[0] == "--baseline") {
            return compare(Benchmarks::thisProgram(), args[1]);
        }
    } catch (const std::exception& error) {
        std::cerr << "ChatPathBenchmark: " << error.what() << std::endl;
        return 1;
    }
    std::cerr << "usage: ChatPathBenchmark [--baseline PROGRAM] | worker MODEL-PORT\n";
    return 2;
}
