// Time to first token and tokens per second of one streamed chat from the fake model server,
// over three roads: straight over HTTP, through the authenticating proxy, and through the
// peer-to-peer chat host and client on loopback (host -> proxy -> model server; the client on
// a thread of its own, as on the phone). The model server answers in bursts (every part in
// one write: 10, 1,000 and 4,000 parts) and paced (one part per write at 100 and 1,000 parts
// per second). Each mode runs ZEMBLY_BENCH_RUNS rounds (default 7) after a warm-up; a round
// times the three roads one after the other, each round starting with the next road. Per mode
// it prints every road's median with the spread of its runs, and the peer-to-peer road's lead
// over the proxy road within each round (the pairs shared the machine's load).
//
//   ChatPathBenchmark                 measures and prints the figures
//   ChatPathBenchmark samples LABEL   measures and prints every timed chat as one line
//   ChatPathBenchmark summary         reads sample lines of one or more builds (LABEL tells
//                                     them apart) and prints the figures side by side
//
// scripts/bench runs another build's benchmark (built from this folder) and this one in turn,
// and hands their samples to `summary`: before and after a change, from one run.

#include "Fixtures/FakeModelServer.hpp"
#include "MacHostCore/Proxy/AuthProxy.hpp"
#include "Platform/HttpClient.hpp"
#include "RelayCore/Client/IrohChatClient.hpp"
#include "RelayCore/Host/IrohChatHost.hpp"
#include "Shared/OllamaChatClient.hpp"
#include "Support/TemporaryDefaults.hpp"

#include <asio.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// How the fake model server sends its answer.
struct Mode {
    const char* name;
    std::size_t parts;
    // Zero: the whole answer in one write.
    std::chrono::microseconds partInterval;
};

const std::array<Mode, 5> modes{{{"burst of 10", 10, std::chrono::microseconds(0)},
                                 {"burst of 1000", 1000, std::chrono::microseconds(0)},
                                 {"burst of 4000", 4000, std::chrono::microseconds(0)},
                                 {"paced 100/s", 100, std::chrono::microseconds(10'000)},
                                 {"paced 1000/s", 1000, std::chrono::microseconds(1'000)}}};

enum Road : std::size_t { direct, throughProxy, peerToPeer, roadCount };
const std::array<const char*, roadCount> roadNames{"direct HTTP", "through proxy",
                                                   "P2P host+client"};

// One timed chat.
struct Sample {
    std::string build;
    std::string round; // the chats of one round share it
    std::size_t mode = 0;
    std::size_t road = 0;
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

struct Timing {
    double firstTokenMs = 0;
    double tokensPerSecond = 0;
};

asio::awaitable<Timing> timeChat(Shared::ChatStreaming& backend, std::size_t tokenCount) {
    const auto start = Clock::now();
    auto deltas = backend.streamChat("llama3.2:latest", {Shared::ChatMessage{.content = "Hi"}});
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
    co_return Timing{ms(first - start), (tokens - 1) / (ms(last - first) / 1000.0)};
}

Fixtures::FakeReply replyFor(const Mode& mode) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < mode.parts; ++i) {
        lines.push_back(Fixtures::chatLine("tok" + std::to_string(i) + " "));
    }
    lines.push_back(Fixtures::chatDoneLine());
    if (mode.partInterval.count() == 0) {
        std::string burst;
        for (const auto& line : lines) {
            burst += (burst.empty() ? "" : "\n") + line;
        }
        lines = {burst};
    }
    auto reply = Fixtures::FakeReply::ndjson(lines);
    reply.partDelay = std::chrono::duration_cast<std::chrono::milliseconds>(mode.partInterval);
    return reply;
}

// Times every mode on the three roads; `onSample` gets each chat as it is timed.
void measure(int runs, const std::string& build, const std::function<void(Sample)>& onSample) {
    Fixtures::FakeModelServer server;

    MacHostCore::AuthProxy proxy{MacHostCore::AuthProxyConfiguration(
        "127.0.0.1", 0, "127.0.0.1", server.port(), "user-key", 1'000'000, "first-party-key")};
    proxy.start();

    PlatformTests::TemporaryDefaults settings;
    Loop loop;
    auto session = std::make_shared<Platform::HttpClient>();
    Shared::OllamaChatClient straight({server.baseUrl(), std::nullopt}, session, loop.executor());
    auto proxied = std::make_shared<Shared::OllamaChatClient>(
        Shared::OllamaEndpoint{"http://127.0.0.1:" + std::to_string(proxy.port()),
                               "first-party-key"},
        session, loop.executor());
    auto host = RelayCore::IrohChatHost::create(std::nullopt, proxied, {}, true, *settings);
    loop.run(host->start());
    // The phone is another machine: its client runs on a thread of its own.
    Loop phone;
    auto client = RelayCore::IrohChatClient::create(phone.executor(), host->ticket(), std::nullopt,
                                                    {}, true, *settings);
    phone.run(client->start());

    const std::array<Shared::ChatStreaming*, roadCount> backends{&straight, proxied.get(),
                                                                 client.get()};
    const std::array<Loop*, roadCount> consumers{&loop, &loop, &phone};
    const auto process = std::to_string(::getpid());
    for (std::size_t mode = 0; mode < modes.size(); ++mode) {
        server.setReply("/api/chat", replyFor(modes[mode]));
        for (std::size_t road = 0; road < roadCount; ++road) {
            consumers[road]->run(timeChat(*backends[road], modes[mode].parts)); // warm-up
        }
        for (int run = 0; run < runs; ++run) {
            for (std::size_t turn = 0; turn < roadCount; ++turn) {
                const auto road = (turn + static_cast<std::size_t>(run)) % roadCount;
                const auto timing =
                    consumers[road]->run(timeChat(*backends[road], modes[mode].parts));
                onSample({build, process + "/" + std::to_string(run), mode, road,
                          timing.firstTokenMs, timing.tokensPerSecond});
            }
        }
    }

    phone.run(client->close());
    loop.run(host->stop());
    proxy.stop();
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

double median(std::vector<double> values) {
    return percentile(std::move(values), 0.5);
}

// Prints, per mode, every build's figures one under the other, in the order the builds first
// appear among the samples.
void summarise(const std::vector<Sample>& samples) {
    std::vector<std::string> builds;
    for (const auto& sample : samples) {
        if (std::find(builds.begin(), builds.end(), sample.build) == builds.end()) {
            builds.push_back(sample.build);
        }
    }
    for (std::size_t mode = 0; mode < modes.size(); ++mode) {
        std::printf("%s\n  %-16s %-10s %19s %22s %11s\n", modes[mode].name, "road", "build",
                    "first token ms", "p10 .. p90", "tokens/s");
        std::map<std::string, double> p2pFirstToken;
        std::map<std::string, double> p2pTokensPerSecond;
        for (std::size_t road = 0; road < roadCount; ++road) {
            for (const auto& build : builds) {
                std::vector<double> firstToken;
                std::vector<double> tokensPerSecond;
                for (const auto& sample : samples) {
                    if (sample.build == build && sample.mode == mode && sample.road == road) {
                        firstToken.push_back(sample.firstTokenMs);
                        tokensPerSecond.push_back(sample.tokensPerSecond);
                    }
                }
                if (firstToken.empty()) {
                    continue;
                }
                std::printf("  %-16s %-10s %19.3f %10.3f .. %-9.3f %11.0f\n",
                            build == builds.front() ? roadNames[road] : "", build.c_str(),
                            median(firstToken), percentile(firstToken, 0.1),
                            percentile(firstToken, 0.9), median(tokensPerSecond));
                if (road == peerToPeer) {
                    p2pFirstToken[build] = median(firstToken);
                    p2pTokensPerSecond[build] = median(tokensPerSecond);
                }
            }
        }
        for (const auto& build : builds) {
            // The two roads of one round ran back to back, under the same load.
            std::map<std::string, std::array<double, roadCount>> rounds;
            for (const auto& sample : samples) {
                if (sample.build == build && sample.mode == mode) {
                    rounds[sample.round][sample.road] = sample.firstTokenMs;
                }
            }
            std::vector<double> leads;
            for (const auto& [round, firstToken] : rounds) {
                leads.push_back(firstToken[peerToPeer] - firstToken[throughProxy]);
            }
            const auto beyond = [&leads](double ms) {
                return std::count_if(leads.begin(), leads.end(), [ms](double d) { return d > ms; });
            };
            std::printf("  P2P minus proxy, per round (%s): median %.3f ms, p90 %.3f ms; "
                        "over 0.5 ms in %td of %zu, over 2 ms in %td\n",
                        build.c_str(), median(leads), percentile(leads, 0.9), beyond(0.5),
                        leads.size(), beyond(2.0));
        }
        if (builds.size() > 1) {
            const auto& before = builds.front();
            const auto& after = builds.back();
            std::printf("  %s/%s: P2P first token %.2f, P2P tokens/s %.2f\n", after.c_str(),
                        before.c_str(), p2pFirstToken[after] / p2pFirstToken[before],
                        p2pTokensPerSecond[after] / p2pTokensPerSecond[before]);
        }
    }
}

int runsFromEnvironment() {
    const char* runs = std::getenv("ZEMBLY_BENCH_RUNS");
    return runs != nullptr ? std::max(1, std::atoi(runs)) : 7;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "samples" && argc > 2) {
        measure(runsFromEnvironment(), argv[2], [](const Sample& sample) {
            std::printf("%s %s %zu %zu %.6f %.1f\n", sample.build.c_str(), sample.round.c_str(),
                        sample.mode, sample.road, sample.firstTokenMs, sample.tokensPerSecond);
            std::fflush(stdout);
        });
        return 0;
    }
    if (command == "summary") {
        std::vector<Sample> samples;
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream fields(line);
            Sample sample;
            if (fields >> sample.build >> sample.round >> sample.mode >> sample.road >>
                    sample.firstTokenMs >> sample.tokensPerSecond &&
                sample.mode < modes.size() && sample.road < roadCount) {
                samples.push_back(std::move(sample));
            }
        }
        summarise(samples);
        return 0;
    }
    if (!command.empty()) {
        std::cerr << "usage: ChatPathBenchmark [samples LABEL | summary]\n";
        return 2;
    }
    const int runs = runsFromEnvironment();
    std::vector<Sample> samples;
    measure(runs, "this", [&samples](Sample sample) { samples.push_back(std::move(sample)); });
    std::printf("Chat path benchmark: medians of %d runs per mode\n", runs);
    summarise(samples);
    return 0;
}
