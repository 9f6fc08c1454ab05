// Loopback figures of the peer-to-peer transport, round by round: the one-way throughput of one
// stream against plain TCP, connect plus one request and answer from many source addresses, the
// per-source limit on new connections on its own, and 100 concurrent streams. An argument
// ("bulk", "request", "guard" or "concurrent") runs that section alone.
//
// Every build's endpoints run in a worker process of that build, and the TCP reference in one of
// its own, its writer and reader on two threads. With --baseline PROGRAM (this benchmark built
// against another tree) that build is "before" and this one "after": within every round each
// takes its turn, now one first and now the other, and the ratios are taken per round.
//
// A listener judges a limited number of new connections per source address and second, so that
// dials from one address measure that limit once they exceed it. As root, the benchmark runs in
// a network namespace of its own in which loopback addresses 127.0.0.2 and up each send from
// themselves: the connect figures dial from many sources, and the limit is measured on its own,
// from one fresh source per round. Not as root, every dial comes from 127.0.0.1.
//
//   P2PBenchmark [--baseline PROGRAM] [bulk|request|guard|concurrent]
//   P2PBenchmark worker     answers one measurement per input line: "bulk" and "tcp-bulk" (MiB/s),
//                           "dial COUNT ADDRESS..." (ms per dial, from the addresses in turn),
//                           "concurrent" (ms)

#include "NetworkNamespace.hpp"
#include "P2P/Endpoint/Endpoint.hpp"
#include "Support/Rounds.hpp"
#include "Support/Statistics.hpp"
#include "Support/Workers.hpp"

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <sched.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* protocol = "zembly/bench/1";
constexpr std::size_t bulkBytes = 64 << 20;
constexpr std::size_t requestDials = 30; // per build and round
constexpr std::size_t requestSources = 32;
constexpr std::size_t guardDials = 40;
constexpr std::size_t guardRounds = 3;
// Longer than any dial that is not held back: a dropped first packet waits for its resend.
constexpr int heldBackMs = 100;
constexpr int concurrentStreams = 100;
constexpr std::size_t concurrentBytes = 64 << 10;
constexpr std::size_t echoLimit = 1 << 20;

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

double mebibytesPerSecond(double seconds) {
    return static_cast<double>(bulkBytes) / (1 << 20) / seconds;
}

// --- the worker: one build's two endpoints on loopback, and the TCP reference ---

P2P::EndpointOptions options() {
    P2P::EndpointOptions result;
    result.protocols = {protocol};
    result.relayMode = P2P::RelayMode::disabled();
    return result;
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

asio::awaitable<void> acceptOne(P2P::Incoming incoming) {
    try {
        auto connection = co_await (co_await incoming.accept()).complete();
        co_await serveConnection(std::move(connection));
    } catch (const std::exception&) {
    }
}

asio::awaitable<void> serve(P2P::Endpoint& listener) {
    auto executor = co_await asio::this_coro::executor;
    while (auto incoming = co_await listener.accept()) {
        asio::co_spawn(executor, acceptOne(std::move(*incoming)), asio::detached);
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
    int remaining = concurrentStreams;
    bool failed = false;
    asio::steady_timer done(executor, asio::steady_timer::time_point::max());
    for (int i = 0; i < concurrentStreams; ++i) {
        asio::co_spawn(executor, askOnce(connection, request),
                       [&](std::exception_ptr failure, std::vector<std::uint8_t> answer) {
                           failed = failed || failure || answer.size() != concurrentBytes;
                           if (--remaining == 0) {
                               done.cancel();
                           }
                       });
    }
    asio::error_code ignored;
    co_await done.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    if (failed) {
        throw std::runtime_error("a concurrent stream failed");
    }
    co_return seconds(Clock::now() - started);
}

// One build's listener and dialler, with the coroutines that drive them on a thread of their own.
class LoopbackPeers {
public:
    LoopbackPeers()
        : work_(asio::make_work_guard(context_)), thread_([this] { context_.run(); }),
          listener_(P2P::Endpoint::bind(options())), dialler_(P2P::Endpoint::bind(options())),
          port_(listener_.address().directAddresses.at(0).port()) {
        asio::co_spawn(context_, serve(listener_), asio::detached);
    }
    ~LoopbackPeers() {
        listener_.close();
        dialler_.close();
        work_.reset();
        context_.stop();
        thread_.join();
    }

    // The listener's address with `ip` as its one direct address.
    P2P::EndpointAddress addressAt(const std::string& ip) const {
        return listener_.address().withDirectAddresses({{asio::ip::make_address(ip), port_}});
    }

    template <typename T>
    T run(asio::awaitable<T> work) {
        return asio::co_spawn(context_, std::move(work), asio::use_future).get();
    }

    P2P::Endpoint& dialler() { return dialler_; }

private:
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
    P2P::Endpoint listener_;
    P2P::Endpoint dialler_;
    std::uint16_t port_;
};

// Plain TCP on loopback, the writer on this thread and the reader on another. The writer hands
// the kernel the whole payload at once, as the QUIC upload is handed it.
double tcpBulkSeconds() {
    using asio::ip::tcp;
    asio::io_context context;
    tcp::acceptor acceptor(context, {asio::ip::make_address("127.0.0.1"), 0});
    tcp::socket writer(context);
    writer.connect(acceptor.local_endpoint());
    tcp::socket reader = acceptor.accept();
    const std::vector<std::uint8_t> payload(bulkBytes, 0x5a);
    const auto started = Clock::now();
    std::thread readerThread([&reader] {
        std::vector<std::uint8_t> buffer(1 << 20);
        asio::error_code error;
        while (!error) {
            reader.read_some(asio::buffer(buffer), error);
        }
    });
    asio::error_code error;
    asio::write(writer, asio::buffer(payload), error);
    asio::error_code ignored;
    writer.shutdown(tcp::socket::shutdown_send, ignored);
    readerThread.join();
    if (error) {
        throw std::system_error(error, "TCP bulk");
    }
    return seconds(Clock::now() - started);
}

std::string formatted(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

void work() {
    Benchmarks::RequestChannel requests;
    std::optional<LoopbackPeers> peers; // bound on first use: the TCP worker needs none
    requests.serve([&](const std::string& request) -> std::string {
        std::istringstream words(request);
        std::string command;
        words >> command;
        if (command == "tcp-bulk") {
            return formatted(mebibytesPerSecond(tcpBulkSeconds()));
        }
        if (!peers) {
            peers.emplace();
        }
        if (command == "bulk") {
            return formatted(mebibytesPerSecond(
                peers->run(quicBulk(peers->dialler(), peers->addressAt("127.0.0.1")))));
        }
        if (command == "concurrent") {
            return formatted(
                peers->run(concurrent(peers->dialler(), peers->addressAt("127.0.0.1"))) * 1000);
        }
        std::size_t count = 0;
        words >> count;
        const std::vector<std::string> sources{std::istream_iterator<std::string>(words), {}};
        if (command != "dial" || sources.empty()) {
            throw std::invalid_argument("unknown request: " + request);
        }
        std::string answer;
        for (std::size_t dial = 0; dial < count; ++dial) {
            const auto address = peers->addressAt(sources[dial % sources.size()]);
            answer += formatted(peers->run(connectAndAsk(peers->dialler(), address)) * 1000) + " ";
        }
        return answer;
    });
}

// --- the comparison ---

// The loopback addresses dials come from: 127.0.0.1 alone, or as root many, in a network
// namespace of this process (and its workers) where each sends from itself.
class DialSources {
public:
    DialSources() {
        if (::unshare(CLONE_NEWNET) != 0) {
            return;
        }
        mustRun({"ip", "link", "set", "lo", "up"});
        for (std::size_t index = 0; index < requestSources + guardRounds; ++index) {
            const auto ip = index < requestSources
                                ? "127.0.0." + std::to_string(2 + index)
                                : "127.0.1." + std::to_string(1 + index - requestSources);
            mustRun({"ip", "route", "add", "local", ip, "dev", "lo", "table", "local", "src", ip});
            if (!sendsFromItself(ip)) {
                throw std::runtime_error("datagrams to " + ip + " do not come from it");
            }
            (index < requestSources ? requestAddresses_ : guardAddresses_).push_back(ip);
        }
    }

    bool many() const { return !requestAddresses_.empty(); }

    // The addresses the connect figures dial from, each in turn.
    std::vector<std::string> forRequests() const {
        return many() ? requestAddresses_ : std::vector<std::string>{"127.0.0.1"};
    }

    // The one address the guard's dials in round `round` come from.
    std::string forGuard(std::size_t round) const {
        return many() ? guardAddresses_.at(round % guardAddresses_.size()) : "127.0.0.1";
    }

private:
    static bool sendsFromItself(const std::string& ip) {
        asio::io_context context;
        asio::ip::udp::socket socket(context, asio::ip::udp::v4());
        socket.connect({asio::ip::make_address(ip), 9});
        return socket.local_endpoint().address().to_string() == ip;
    }

    std::vector<std::string> requestAddresses_;
    std::vector<std::string> guardAddresses_;
};

// The builds compared: this one alone, or the baseline ("before") and this one ("after").
using Builds = std::vector<Benchmarks::WorkerProcess>;

bool paired(const Builds& builds) {
    return builds.size() == 2;
}

std::vector<double> numbers(const std::string& text) {
    std::istringstream words(text);
    return {std::istream_iterator<double>(words), {}};
}

// A figure per round.
struct Column {
    std::string name;
    std::vector<double> values;
    int decimals = 0;
};

// One row per round, then the medians.
void printRounds(const std::vector<Column>& columns) {
    std::printf("  %-8s", "round");
    for (const auto& column : columns) {
        std::printf(" %14s", column.name.c_str());
    }
    std::printf("\n");
    for (std::size_t round = 0; round < columns.front().values.size(); ++round) {
        std::printf("  %-8zu", round + 1);
        for (const auto& column : columns) {
            std::printf(" %14.*f", column.decimals, column.values[round]);
        }
        std::printf("\n");
    }
    std::printf("  %-8s", "median");
    for (const auto& column : columns) {
        std::printf(" %14.*f", column.decimals, Benchmarks::median(column.values));
    }
    std::printf("\n");
}

void printRatios(const std::string& name, const std::vector<double>& numerators,
                 const std::vector<double>& denominators) {
    std::printf("  %-14s %s\n", name.c_str(),
                Benchmarks::withMedian(Benchmarks::ratios(numerators, denominators), 2).c_str());
}

void measureBulk(Builds& builds, std::size_t rounds) {
    Benchmarks::WorkerProcess tcp("TCP", {Benchmarks::thisProgram(), "worker"});
    std::vector<std::vector<double>> rates(builds.size() + 1);
    for (std::size_t round = 0; round < rounds; ++round) {
        for (const auto turn : Benchmarks::turnOrder(builds.size() + 1, round)) {
            auto& worker = turn < builds.size() ? builds[turn] : tcp;
            rates[turn].push_back(
                std::stod(worker.ask(turn < builds.size() ? "bulk" : "tcp-bulk")));
        }
    }
    std::printf("one stream, %zu MiB one way, MiB/s (TCP: a process of its own, writer and "
                "reader on two threads):\n",
                bulkBytes >> 20);
    std::vector<Column> columns;
    for (std::size_t build = 0; build < builds.size(); ++build) {
        columns.push_back({builds[build].label(), rates[build]});
    }
    columns.push_back({"TCP", rates.back()});
    printRounds(columns);
    if (paired(builds)) {
        printRatios("after/before", rates[1], rates[0]);
    }
    for (std::size_t build = 0; build < builds.size(); ++build) {
        printRatios(builds[build].label() + "/TCP", rates[build], rates.back());
    }
}

struct DialFigures {
    std::vector<double> p50;
    std::vector<double> p99;
    std::vector<double> heldBack;
    std::vector<double> all;
};

// Every build dials `dials` times per round, from the addresses `sourcesOf(round)` in turn.
std::vector<DialFigures>
dialRounds(Builds& builds, std::size_t rounds, std::size_t dials,
           const std::function<std::vector<std::string>(std::size_t)>& sourcesOf) {
    std::vector<DialFigures> figures(builds.size());
    for (std::size_t round = 0; round < rounds; ++round) {
        std::string request = "dial " + std::to_string(dials);
        for (const auto& source : sourcesOf(round)) {
            request += " " + source;
        }
        for (const auto build : Benchmarks::turnOrder(builds.size(), round)) {
            const auto latencies = numbers(builds[build].ask(request));
            auto& figure = figures[build];
            figure.p50.push_back(Benchmarks::median(latencies));
            figure.p99.push_back(Benchmarks::percentile(latencies, 0.99));
            figure.heldBack.push_back(static_cast<double>(std::count_if(
                latencies.begin(), latencies.end(), [](double ms) { return ms > heldBackMs; })));
            figure.all.insert(figure.all.end(), latencies.begin(), latencies.end());
        }
    }
    return figures;
}

void printDials(Builds& builds, const std::vector<DialFigures>& figures) {
    std::vector<Column> columns;
    for (std::size_t build = 0; build < builds.size(); ++build) {
        const auto& label = builds[build].label();
        columns.push_back({label + " p50", figures[build].p50, 2});
        columns.push_back({label + " p99", figures[build].p99, 2});
        columns.push_back(
            {label + " >" + std::to_string(heldBackMs) + "ms", figures[build].heldBack});
    }
    printRounds(columns);
    for (std::size_t build = 0; build < builds.size(); ++build) {
        const auto& all = figures[build].all;
        std::printf("  %-14s all %zu dials: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                    builds[build].label().c_str(), all.size(), Benchmarks::median(all),
                    Benchmarks::percentile(all, 0.99), Benchmarks::percentile(all, 1.0));
    }
    if (paired(builds)) {
        printRatios("after/before p50", figures[1].p50, figures[0].p50);
    }
}

void measureRequests(Builds& builds, std::size_t rounds, const DialSources& sources) {
    const auto addresses = sources.forRequests();
    const auto figures =
        dialRounds(builds, rounds, requestDials, [&](std::size_t) { return addresses; });
    std::printf("connect + one request/answer, %zu dials per build and round from %zu source "
                "address%s, ms:\n",
                requestDials, addresses.size(), addresses.size() > 1 ? "es in turn" : "");
    if (!sources.many()) {
        std::printf("  (one source, not root: past the listener's allowance per source, dials "
                    "wait for their first packet's resend)\n");
    }
    printDials(builds, figures);
}

void measureGuard(Builds& builds, const DialSources& sources) {
    const auto figures = dialRounds(builds, guardRounds, guardDials, [&](std::size_t round) {
        return std::vector<std::string>{sources.forGuard(round)};
    });
    std::printf("the listener's allowance of new connections per source on its own: %zu dials "
                "in a row from one address%s, ms:\n",
                guardDials, sources.many() ? " (a fresh one each round)" : "");
    printDials(builds, figures);
}

void measureConcurrent(Builds& builds, std::size_t rounds) {
    std::vector<std::vector<double>> times(builds.size());
    for (std::size_t round = 0; round < rounds; ++round) {
        for (const auto build : Benchmarks::turnOrder(builds.size(), round)) {
            times[build].push_back(std::stod(builds[build].ask("concurrent")));
        }
    }
    std::printf("%d concurrent streams, %zu KiB each way, ms:\n", concurrentStreams,
                concurrentBytes >> 10);
    std::vector<Column> columns;
    for (std::size_t build = 0; build < builds.size(); ++build) {
        columns.push_back({builds[build].label(), times[build], 1});
    }
    printRounds(columns);
    if (paired(builds)) {
        printRatios("after/before", times[1], times[0]);
    }
}

int compare(const std::string& baseline, const std::string& only) {
    const DialSources sources; // first, while this process has no other thread
    Builds builds;
    if (!baseline.empty()) {
        builds.emplace_back("before", std::vector<std::string>{baseline, "worker"});
    }
    builds.emplace_back(baseline.empty() ? "this" : "after",
                        std::vector<std::string>{Benchmarks::thisProgram(), "worker"});
    const std::size_t rounds = Benchmarks::roundsFromEnvironment(7);
    std::printf("P2P benchmark: %zu rounds%s\n", rounds,
                baseline.empty() ? "" : "; before: the baseline, after: this build");
    const auto wanted = [&only](const char* section) { return only.empty() || only == section; };
    if (wanted("bulk")) {
        measureBulk(builds, rounds);
    }
    if (wanted("request")) {
        measureRequests(builds, rounds, sources);
    }
    if (wanted("guard")) {
        measureGuard(builds, sources);
    }
    if (wanted("concurrent")) {
        measureConcurrent(builds, rounds);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 1 && args[0] == "worker") {
            work();
            return 0;
        }
        // A worker that died must not take this process with it.
        std::signal(SIGPIPE, SIG_IGN);
        std::string baseline;
        if (args.size() >= 2 && args[0] == "--baseline") {
            baseline = args[1];
            args.erase(args.begin(), args.begin() + 2);
        }
        const std::string only = args.empty() ? "" : args[0];
        if (args.size() <= 1 && (only.empty() || only == "bulk" || only == "request" ||
                                 only == "guard" || only == "concurrent")) {
            return compare(baseline, only);
        }
    } catch (const std::exception& error) {
        std::cerr << "P2PBenchmark: " << error.what() << std::endl;
        return 1;
    }
    std::cerr << "usage: P2PBenchmark [--baseline PROGRAM] [bulk|request|guard|concurrent] | "
                 "worker\n";
    return 2;
}
