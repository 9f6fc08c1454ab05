// Time to first token and tokens per second of one streamed chat from the fake model server,
// over three roads: straight over HTTP, through the authenticating proxy, and through the
// peer-to-peer chat host and client on loopback (host -> proxy -> model server; the client on
// a thread of its own, as on the phone). The model server answers in bursts (every part in
// one write: 10, 1,000 and 4,000 parts) and paced (one part per write at 100 and 1,000 parts
// per second). Each road is measured ZEMBLY_BENCH_RUNS times (default 7), interleaved;
// medians and ratios are printed per mode.

#include "Fixtures/FakeModelServer.hpp"
#include "MacHostCore/Proxy/AuthProxy.hpp"
#include "Platform/HttpClient.hpp"
#include "RelayCore/Client/IrohChatClient.hpp"
#include "RelayCore/Host/IrohChatHost.hpp"
#include "Shared/OllamaChatClient.hpp"

#include <asio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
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

struct Sample {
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

asio::awaitable<Sample> timeChat(Shared::ChatStreaming& backend, std::size_t tokenCount) {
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
    co_return Sample{ms(first - start), (tokens - 1) / (ms(last - first) / 1000.0)};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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

} // namespace

int main() {
    const int runs =
        std::getenv("ZEMBLY_BENCH_RUNS") ? std::atoi(std::getenv("ZEMBLY_BENCH_RUNS")) : 7;

    Fixtures::FakeModelServer server;

    MacHostCore::AuthProxy proxy{MacHostCore::AuthProxyConfiguration(
        "127.0.0.1", 0, "127.0.0.1", server.port(), "user-key", 1'000'000, "first-party-key")};
    proxy.start();

    Loop loop;
    auto session = std::make_shared<Platform::HttpClient>();
    Shared::OllamaChatClient direct({server.baseUrl(), std::nullopt}, session, loop.executor());
    auto throughProxy = std::make_shared<Shared::OllamaChatClient>(
        Shared::OllamaEndpoint{"http://127.0.0.1:" + std::to_string(proxy.port()),
                               "first-party-key"},
        session, loop.executor());
    auto host = RelayCore::IrohChatHost::create(std::nullopt, throughProxy, {}, true);
    loop.run(host->start());
    // The phone is another machine: its client runs on a thread of its own.
    Loop phone;
    auto client =
        RelayCore::IrohChatClient::create(phone.executor(), host->ticket(), std::nullopt, {}, true);
    phone.run(client->start());

    struct Road {
        const char* name;
        Shared::ChatStreaming* backend;
        Loop* consumer;
        std::vector<double> firstTokenMs;
        std::vector<double> tokensPerSecond;
    };
    const std::vector<Mode> modes{{"burst of 10", 10, std::chrono::microseconds(0)},
                                  {"burst of 1000", 1000, std::chrono::microseconds(0)},
                                  {"burst of 4000", 4000, std::chrono::microseconds(0)},
                                  {"paced 100/s", 100, std::chrono::microseconds(10'000)},
                                  {"paced 1000/s", 1000, std::chrono::microseconds(1'000)}};
    std::printf("Chat path benchmark: medians of %d runs per mode\n", runs);
    std::printf("%-14s %-18s %16s %16s\n", "mode", "road", "first token ms", "tokens/s");
    for (const auto& mode : modes) {
        server.setReply("/api/chat", replyFor(mode));
        std::vector<Road> roads{{"direct HTTP", &direct, &loop, {}, {}},
                                {"through proxy", throughProxy.get(), &loop, {}, {}},
                                {"P2P host+client", client.get(), &phone, {}, {}}};
        for (auto& road : roads) {
            road.consumer->run(timeChat(*road.backend, mode.parts)); // warm-up
        }
        for (int run = 0; run < runs; ++run) {
            for (auto& road : roads) {
                auto sample = road.consumer->run(timeChat(*road.backend, mode.parts));
                road.firstTokenMs.push_back(sample.firstTokenMs);
                road.tokensPerSecond.push_back(sample.tokensPerSecond);
            }
        }
        for (const auto& road : roads) {
            std::printf("%-14s %-18s %16.3f %16.0f\n", mode.name, road.name,
                        median(road.firstTokenMs), median(road.tokensPerSecond));
        }
        const double directTtft = median(roads[0].firstTokenMs);
        const double proxyTtft = median(roads[1].firstTokenMs);
        const double p2pTtft = median(roads[2].firstTokenMs);
        std::printf("%-14s P2P adds %.3f ms to the first token over the proxy (%.3f ms over "
                    "direct); tokens/s P2P/proxy %.2f\n",
                    mode.name, p2pTtft - proxyTtft, p2pTtft - directTtft,
                    median(roads[2].tokensPerSecond) / median(roads[1].tokensPerSecond));
    }

    phone.run(client->close());
    loop.run(host->stop());
    proxy.stop();
    return 0;
}
