// Time to first token and tokens per second of one streamed chat from the fake model server,
// over three roads: straight over HTTP, through the authenticating proxy, and through the
// peer-to-peer chat host and client on loopback (host -> proxy -> model server). Each road is
// measured ZEMBLY_BENCH_RUNS times (default 7), interleaved; medians and ratios are printed.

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

constexpr std::size_t tokenCount = 4000;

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

asio::awaitable<Sample> timeChat(Shared::ChatStreaming& backend) {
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

} // namespace

int main() {
    const int runs =
        std::getenv("ZEMBLY_BENCH_RUNS") ? std::atoi(std::getenv("ZEMBLY_BENCH_RUNS")) : 7;

    Fixtures::FakeModelServer server;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < tokenCount; ++i) {
        lines.push_back(Fixtures::chatLine("tok" + std::to_string(i) + " "));
    }
    lines.push_back(Fixtures::chatDoneLine());
    server.setReply("/api/chat", Fixtures::FakeReply::ndjson(lines));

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
    auto client =
        RelayCore::IrohChatClient::create(loop.executor(), host->ticket(), std::nullopt, {}, true);
    loop.run(client->start());

    struct Road {
        const char* name;
        Shared::ChatStreaming* backend;
        std::vector<double> firstTokenMs;
        std::vector<double> tokensPerSecond;
    };
    std::vector<Road> roads{{"direct HTTP", &direct, {}, {}},
                            {"through proxy", throughProxy.get(), {}, {}},
                            {"P2P host+client", client.get(), {}, {}}};
    for (auto& road : roads) {
        loop.run(timeChat(*road.backend)); // warm-up: connections, first allocations
    }
    for (int run = 0; run < runs; ++run) {
        for (auto& road : roads) {
            auto sample = loop.run(timeChat(*road.backend));
            road.firstTokenMs.push_back(sample.firstTokenMs);
            road.tokensPerSecond.push_back(sample.tokensPerSecond);
        }
    }

    std::printf("Chat path benchmark: %zu tokens per chat, medians of %d runs\n", tokenCount, runs);
    std::printf("%-18s %16s %16s\n", "road", "first token ms", "tokens/s");
    for (const auto& road : roads) {
        std::printf("%-18s %16.3f %16.0f\n", road.name, median(road.firstTokenMs),
                    median(road.tokensPerSecond));
    }
    const double directTtft = median(roads[0].firstTokenMs);
    const double proxyTtft = median(roads[1].firstTokenMs);
    const double p2pTtft = median(roads[2].firstTokenMs);
    std::printf("P2P adds %.3f ms to the first token over the proxy (%.3f ms over direct)\n",
                p2pTtft - proxyTtft, p2pTtft - directTtft);
    std::printf("tokens/s ratios: proxy/direct %.2f, P2P/proxy %.2f, P2P/direct %.2f\n",
                median(roads[1].tokensPerSecond) / median(roads[0].tokensPerSecond),
                median(roads[2].tokensPerSecond) / median(roads[1].tokensPerSecond),
                median(roads[2].tokensPerSecond) / median(roads[0].tokensPerSecond));

    loop.run(client->close());
    loop.run(host->stop());
    proxy.stop();
    return 0;
}
