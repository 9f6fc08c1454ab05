// Loopback figures of the TCP relay and the sealed tunnel: one-way throughput of a relayed pair
// against plain TCP, the round trip of one sealed request, and the token rate of a chat.
#include "RelayCore/TcpRelay/RelayServer.hpp"
#include "RelayCore/SealedTunnel/SecureTunnelClient.hpp"
#include "RelayCore/SealedTunnel/SecureTunnelHost.hpp"
#include "Shared/Crypto/FrameEncoder.hpp"
#include "Support/RunAwaitable.hpp"

#include <asio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using PlatformTests::runAwaitable;
using Clock = std::chrono::steady_clock;
// 64 << 20 is 67,108,864 bytes, a whole number of the 256 KiB blocks that transfer writes, so
// exactly this many are sent. The rate is printed in decimal MB, so moving it in one second reads
// as about 67 MB/s.
constexpr std::size_t bulkBytes = 64 << 20;
constexpr int bulkRuns = 5;
constexpr int requestCount = 500;
constexpr int chatTokens = 5000;
constexpr int chatRuns = 5;

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// Takes the value at the rank truncated down, without interpolating. For 5 runs at 0.5 the rank is
// 2, the middle value; for 500 round trips at 0.99 it is 494.01, so index 494. The copy is sorted,
// so the caller's order is left alone.
double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

// A back end that answers at once: two models, and a chat of `chatTokens` one-word tokens.
class InstantBackend : public Shared::ChatStreaming {
public:
    asio::awaitable<std::vector<std::string>> listModels() override {
        co_return std::vector<std::string>{"llama3.2:latest", "qwen3:8b"};
    }
    asio::awaitable<std::set<std::string>> capabilities(std::string) override {
        co_return std::set<std::string>{"completion"};
    }
    Shared::ChatDeltaStream streamChat(std::string, std::vector<Shared::ChatMessage>,
                                       Shared::ChatOptions) override {
        // All chatTokens token deltas and the closing done delta are yielded before the stream is
        // returned, so the whole reply exists before the client starts reading it.
        auto [stream, sink] = Shared::ChatDeltaStream::make();
        for (int index = 0; index < chatTokens; ++index) {
            sink.yield(Shared::ChatDelta::token("word "));
        }
        sink.yield(Shared::ChatDelta::done());
        sink.finish();
        return std::move(stream);
    }
};

// Sends `bulkBytes` from one socket and reads them on the other; returns MB/s.
double transfer(asio::ip::tcp::socket& sender, asio::ip::tcp::socket& receiver) {
    std::vector<std::uint8_t> block(256 << 10, 0x5A);
    const auto start = Clock::now();
    // The writer has a thread of its own because one thread writing all the bytes before reading
    // any would block once the socket buffers fill with nothing draining them.
    std::thread writer([&] {
        for (std::size_t sent = 0; sent < bulkBytes; sent += block.size()) {
            asio::write(sender, asio::buffer(block));
        }
    });
    std::vector<std::uint8_t> sink(256 << 10);
    // read_some returns whatever has arrived, so the count may grow by less than a block. The
    // clock stops only after the last byte is read and the writer has finished.
    for (std::size_t received = 0; received < bulkBytes;) {
        received += receiver.read_some(asio::buffer(sink));
    }
    writer.join();
    return static_cast<double>(bulkBytes) / 1e6 / seconds(Clock::now() - start);
}

void relayThroughput() {
    std::vector<double> direct;
    std::vector<double> relayed;
    RelayCore::RelayServer relay("127.0.0.1", 0);
    runAwaitable(relay.start());
    asio::io_context context;
    const asio::ip::tcp::endpoint relayEndpoint(asio::ip::address_v4::loopback(),
                                                static_cast<unsigned short>(relay.port()));
    for (int run = 0; run < bulkRuns; ++run) {
        // The baseline pair is connected straight over loopback through a fresh acceptor on an
        // ephemeral port, with no relay in between.
        asio::ip::tcp::acceptor acceptor(context, {asio::ip::address_v4::loopback(), 0});
        asio::ip::tcp::socket client(context);
        client.connect(acceptor.local_endpoint());
        auto server = acceptor.accept();
        direct.push_back(transfer(client, server));

        // Both relayed sockets announce the same length-prefixed token, which is what pairs them
        // in the relay; the token differs in every run.
        const std::string token = "bench-" + std::to_string(run);
        asio::ip::tcp::socket first(context);
        asio::ip::tcp::socket second(context);
        first.connect(relayEndpoint);
        second.connect(relayEndpoint);
        asio::write(first, asio::buffer(Shared::FrameEncoder::encode(Platform::toBytes(token))));
        asio::write(second, asio::buffer(Shared::FrameEncoder::encode(Platform::toBytes(token))));
        relayed.push_back(transfer(first, second));
    }
    runAwaitable(relay.stop());
    const double directMedian = percentile(direct, 0.5);
    const double relayedMedian = percentile(relayed, 0.5);
    std::printf("one-way throughput, %zu MiB, median of %d runs:\n", bulkBytes >> 20, bulkRuns);
    std::printf("  plain TCP        %8.0f MB/s\n", directMedian);
    std::printf("  through relay    %8.0f MB/s   relay/plain %.2f\n", relayedMedian,
                relayedMedian / directMedian);
}

void sealedTunnel() {
    RelayCore::RelayServer relay("127.0.0.1", 0);
    runAwaitable(relay.start());
    const std::string token = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
    Shared::CryptoIdentity hostIdentity;
    Shared::CryptoIdentity clientIdentity;
    // Each side is handed the other's public key: the host gets a list holding the client's key,
    // and the client gets the host's key. Both use the same token at the relay.
    RelayCore::SecureTunnelHost host("127.0.0.1", relay.port(), token, hostIdentity,
                                     std::make_shared<InstantBackend>(),
                                     {clientIdentity.publicKeyRaw()});
    RelayCore::SecureTunnelClient client("127.0.0.1", relay.port(), token, clientIdentity,
                                         hostIdentity.publicKeyRaw());
    runAwaitable(host.start());
    runAwaitable(client.start());

    std::vector<double> roundTrips;
    // The loop runs in one coroutine, so each listModels waits for its answer before the next is
    // sent; each round trip is stored in microseconds.
    runAwaitable([&]() -> asio::awaitable<void> {
        for (int index = 0; index < requestCount; ++index) {
            const auto start = Clock::now();
            co_await client.listModels();
            roundTrips.push_back(seconds(Clock::now() - start) * 1e6);
        }
    }());
    std::printf("sealed listModels through the relay, %d in a row:\n", requestCount);
    std::printf("  round trip       p50 %7.1f us   p99 %7.1f us\n", percentile(roundTrips, 0.5),
                percentile(roundTrips, 0.99));

    std::vector<double> rates;
    for (int run = 0; run < chatRuns; ++run) {
        runAwaitable([&]() -> asio::awaitable<void> {
            const auto start = Clock::now();
            auto chat = client.streamChat("llama3.2:latest", {});
            int tokens = 0;
            // Only Token deltas are counted, so the closing done delta adds nothing; for example,
            // 5000 tokens in 0.25 s print 20000 tokens/s.
            while (auto delta = co_await chat.next()) {
                tokens += std::holds_alternative<Shared::ChatDelta::Token>(delta->value) ? 1 : 0;
            }
            rates.push_back(tokens / seconds(Clock::now() - start));
        }());
    }
    std::printf("sealed chat of %d tokens, median of %d runs:\n", chatTokens, chatRuns);
    std::printf("  tokens/s         %8.0f\n", percentile(rates, 0.5));

    // Stopped in the reverse order of starting: the client, then the host, then the relay both of
    // them connect through.
    runAwaitable(client.stop());
    runAwaitable(host.stop());
    runAwaitable(relay.stop());
}

} // namespace

int main() {
    std::printf("TCP relay and sealed tunnel benchmark (loopback)\n");
    relayThroughput();
    sealedTunnel();
    return 0;
}
