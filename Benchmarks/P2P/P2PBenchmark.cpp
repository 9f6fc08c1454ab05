// Loopback figures of the peer-to-peer transport: one-way throughput of one stream against
// plain TCP, connect plus one request and answer, and 100 concurrent streams. An argument
// ("bulk", "request" or "concurrent") runs that section alone.
#include "P2P/Endpoint/Endpoint.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* protocol = "zembly/bench/1";
constexpr std::size_t bulkBytes = 64 << 20;
constexpr int bulkRuns = 7;
constexpr int requestRuns = 300;
constexpr int concurrentStreams = 100;
constexpr std::size_t concurrentBytes = 64 << 10;
constexpr int concurrentRuns = 7;
constexpr std::size_t echoLimit = 1 << 20;

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

P2P::EndpointOptions options() {
    P2P::EndpointOptions result;
    result.protocols = {protocol};
    result.relayMode = P2P::RelayMode::disabled();
    return result;
}

P2P::EndpointAddress loopbackAddress(const P2P::Endpoint& endpoint) {
    auto address = endpoint.address();
    return address.withDirectAddresses(
        {{asio::ip::make_address("127.0.0.1"), address.directAddresses.at(0).port()}});
}

// Answers every stream with what it carried; a bulk upload gets a short acknowledgement.
asio::awaitable<void> serveConnection(P2P::Connection connection) {
    try {
        for (;;) {
            auto stream = co_await connection.acceptBi();
            asio::co_spawn(
                co_await asio::this_coro::executor,
                [](P2P::BiStream bi) -> asio::awaitable<void> {
                    // Like the TCP reader, a bulk upload is read in pieces and dropped.
                    std::vector<std::uint8_t> request;
                    std::size_t total = 0;
                    while (auto piece = co_await bi.recv.read(echoLimit)) {
                        total += piece->size();
                        if (total <= echoLimit) {
                            request.insert(request.end(), piece->begin(), piece->end());
                        }
                    }
                    if (total > echoLimit) {
                        request.assign(8, 0x5a); // a bulk upload is only acknowledged
                    }
                    co_await bi.send.writeAll(std::move(request));
                    co_await bi.send.finish();
                }(std::move(stream)),
                asio::detached);
        }
    } catch (const std::exception&) {
    }
}

asio::awaitable<void> serve(P2P::Endpoint& listener) {
    auto executor = co_await asio::this_coro::executor;
    while (auto incoming = co_await listener.accept()) {
        auto connection = co_await (co_await incoming->accept()).complete();
        asio::co_spawn(executor, serveConnection(std::move(connection)), asio::detached);
    }
}

asio::awaitable<std::vector<std::uint8_t>> askOnce(P2P::Connection& connection,
                                                   std::vector<std::uint8_t> request) {
    auto stream = co_await connection.openBi();
    co_await stream.send.writeAll(std::move(request));
    co_await stream.send.finish();
    co_return co_await stream.recv.readToEnd(256 << 20);
}

asio::awaitable<double> quicBulk(P2P::Endpoint& dialler, P2P::EndpointAddress address) {
    auto connection = co_await dialler.connect(address, protocol);
    std::vector<std::uint8_t> payload(bulkBytes, 0x5a);
    auto started = Clock::now();
    co_await askOnce(connection, std::move(payload));
    co_return seconds(Clock::now() - started);
}

asio::awaitable<double> tcpBulk() {
    auto executor = co_await asio::this_coro::executor;
    asio::ip::tcp::acceptor acceptor(executor, {asio::ip::make_address("127.0.0.1"), 0});
    asio::ip::tcp::socket client(executor);
    co_await client.async_connect(acceptor.local_endpoint(), asio::use_awaitable);
    auto server = co_await acceptor.async_accept(asio::use_awaitable);
    std::vector<std::uint8_t> payload(bulkBytes, 0x5a);
    auto started = Clock::now();
    auto reader = [&server]() -> asio::awaitable<void> {
        std::vector<std::uint8_t> buffer(1 << 20);
        asio::error_code error;
        while (!error) {
            co_await server.async_read_some(asio::buffer(buffer),
                                            asio::redirect_error(asio::use_awaitable, error));
        }
    };
    auto writer = [&client, &payload]() -> asio::awaitable<void> {
        co_await asio::async_write(client, asio::buffer(payload), asio::use_awaitable);
        client.shutdown(asio::ip::tcp::socket::shutdown_send);
    };
    using namespace asio::experimental::awaitable_operators;
    co_await (reader() && writer());
    co_return seconds(Clock::now() - started);
}

asio::awaitable<double> connectAndAsk(P2P::Endpoint& dialler, P2P::EndpointAddress address) {
    std::vector<std::uint8_t> request{'p', 'i', 'n', 'g'};
    auto started = Clock::now();
    auto connection = co_await dialler.connect(address, protocol);
    co_await askOnce(connection, std::move(request));
    auto elapsed = seconds(Clock::now() - started);
    connection.close();
    co_return elapsed;
}

asio::awaitable<double> concurrent(P2P::Endpoint& dialler, P2P::EndpointAddress address) {
    auto executor = co_await asio::this_coro::executor;
    auto connection = co_await dialler.connect(address, protocol);
    std::vector<std::uint8_t> request(concurrentBytes, 0x33);
    auto started = Clock::now();
    std::vector<std::future<std::vector<std::uint8_t>>> answers;
    int remaining = concurrentStreams;
    asio::steady_timer done(executor, asio::steady_timer::time_point::max());
    for (int i = 0; i < concurrentStreams; ++i) {
        asio::co_spawn(executor, askOnce(connection, request),
                       [&](std::exception_ptr failure, std::vector<std::uint8_t> answer) {
                           if (failure || answer.size() != concurrentBytes) {
                               std::fprintf(stderr, "a concurrent stream failed\n");
                           }
                           if (--remaining == 0) {
                               done.cancel();
                           }
                       });
    }
    asio::error_code ignored;
    co_await done.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    co_return seconds(Clock::now() - started);
}

template <typename Work>
auto runOn(asio::io_context& context, Work work) {
    return asio::co_spawn(context, std::move(work), asio::use_future).get();
}

} // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    asio::io_context context;
    auto guard = asio::make_work_guard(context);
    std::thread thread([&] { context.run(); });
    {
        auto listener = P2P::Endpoint::bind(options());
        auto dialler = P2P::Endpoint::bind(options());
        auto address = loopbackAddress(listener);
        asio::co_spawn(context, serve(listener), asio::detached);

        if (only.empty() || only == "bulk") {
            std::vector<double> quicRates;
            std::vector<double> tcpRates;
            for (int run = 0; run < bulkRuns; ++run) {
                double mib = static_cast<double>(bulkBytes) / (1 << 20);
                quicRates.push_back(mib / runOn(context, quicBulk(dialler, address)));
                tcpRates.push_back(mib / runOn(context, tcpBulk()));
            }
            auto quicRate = percentile(quicRates, 0.5);
            auto tcpRate = percentile(tcpRates, 0.5);
            std::printf(
                "one stream, %zu MiB one way (median of %d): P2P %.0f MiB/s, TCP %.0f MiB/s, "
                "ratio %.2f\n",
                bulkBytes >> 20, bulkRuns, quicRate, tcpRate, quicRate / tcpRate);
        }
        if (only.empty() || only == "request") {
            std::vector<double> latencies;
            for (int run = 0; run < requestRuns; ++run) {
                latencies.push_back(runOn(context, connectAndAsk(dialler, address)) * 1000);
            }
            std::printf("connect + one request/answer (%d runs): p50 %.2f ms, p99 %.2f ms\n",
                        requestRuns, percentile(latencies, 0.5), percentile(latencies, 0.99));
        }
        if (only.empty() || only == "concurrent") {
            std::vector<double> concurrentTimes;
            for (int run = 0; run < concurrentRuns; ++run) {
                concurrentTimes.push_back(runOn(context, concurrent(dialler, address)) * 1000);
            }
            auto median = percentile(concurrentTimes, 0.5);
            std::printf("%d concurrent streams, %zu KiB each way (median of %d): %.1f ms, "
                        "%.0f MiB/s both ways\n",
                        concurrentStreams, concurrentBytes >> 10, concurrentRuns, median,
                        2.0 * concurrentStreams * static_cast<double>(concurrentBytes) / (1 << 20) /
                            (median / 1000));
        }
        listener.close();
        dialler.close();
        guard.reset();
        context.stop();
        thread.join();
    }
    return 0;
}
