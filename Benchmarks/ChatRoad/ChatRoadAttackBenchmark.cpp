// Attacks on the chat road (phone -> peer-to-peer chat host -> model-server client -> proxy ->
// model server), with the host in a process of its own so that its memory is its alone:
//   slow readers      20 phones each start a 64 MiB chat of a fast model server and stop
//                     reading it
//   broken answers    a model server that answers 10 chats with 1 MiB of noise and 10 with one
//                     50 MiB line
//   unfinished        phones with a valid ticket open request streams of 31 MiB and never
//                     finish them (64 on one connection, then 16 on each of 4)
//   deep nesting      20 requests of a million "[" at once
// For each: the host's resident memory before, at the peak and after the attackers left, and
// the first token of a well-behaved phone that connects and chats during and after the attack
// (connect included). ZEMBLY_BENCH_RUNS runs each (default 3); medians and the spread of the
// peak are printed.
//   ChatRoadAttackBenchmark            runs the attacks
//   ChatRoadAttackBenchmark host PORT  the host, its model server at PORT (started by the above)

#include "MacHostCore/Proxy/AuthProxy.hpp"
#include "ModelServerWithModes.hpp"
#include "P2P/Address/EndpointTicket.hpp"
#include "P2P/Endpoint/Endpoint.hpp"
#include "Platform/HttpClient.hpp"
#include "RelayCore/Host/IrohChatHost.hpp"
#include "RelayCore/Transport/IrohTransport.hpp"
#include "Shared/OllamaChatClient.hpp"
#include "Support/EventLoopThread.hpp"
#include "Support/PipedProgram.hpp"
#include "Support/TemporaryDefaults.hpp"

#include <asio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The loop's leftover work (a close under way) runs to its end before the loop goes.
class Loop : public TestSupport::EventLoopThread {
public:
    Loop() : EventLoopThread(TestSupport::LeftoverWork::finish) {}
};

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int runHost(std::uint16_t modelServerPort) {
    MacHostCore::AuthProxy proxy{MacHostCore::AuthProxyConfiguration(
        "127.0.0.1", 0, "127.0.0.1", modelServerPort, "user-key", 1'000'000,
        "first-party-key")};
    proxy.start();
    PlatformTests::TemporaryDefaults settings;
    Loop loop;
    auto backend = std::make_shared<Shared::OllamaChatClient>(
        Shared::OllamaEndpoint{"http://127.0.0.1:" + std::to_string(proxy.port()),
                               "first-party-key"},
        std::make_shared<Platform::HttpClient>(), loop.executor());
    auto host = RelayCore::IrohChatHost::create(std::nullopt, backend, {}, true, *settings);
    loop.run(host->start());
    std::cout << "ticket " << host->ticket() << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
    }
    loop.run(host->stop());
    proxy.stop();
    return 0;
}

// The host in a process of its own, and its memory.
class HostProcess {
public:
    explicit HostProcess(std::uint16_t modelServerPort)
        : program_({"/proc/self/exe", "host", std::to_string(modelServerPort)}) {
        for (auto line = program_.readLine(); !line.empty(); line = program_.readLine()) {
            if (line.rfind("ticket ", 0) == 0) {
                ticket_ = line.substr(7);
                break;
            }
        }
        if (ticket_.empty()) {
            throw std::runtime_error("the host did not start");
        }
    }

    // Lets the host stop as the application would, so that a sanitizer build reports what it
    // found on the way.
    ~HostProcess() {
        program_.closeInput();
        if (const int status = program_.wait(); status != 0) {
            std::fprintf(stderr, "the host ended with status %d\n", status);
        }
    }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    const std::string& ticket() const { return ticket_; }

    // Resident megabytes now, and at the peak since the last reset.
    double residentMegabytes() const { return statusMegabytes("VmRSS:"); }
    double peakMegabytes() const { return statusMegabytes("VmHWM:"); }
    void resetPeak() const { std::ofstream("/proc/" + std::to_string(pid()) + "/clear_refs") << "5"; }

private:
    pid_t pid() const { return program_.pid(); }

    double statusMegabytes(const std::string& field) const {
        std::ifstream status("/proc/" + std::to_string(pid()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind(field, 0) == 0) {
                return std::stod(line.substr(field.size())) / 1024.0;
            }
        }
        return 0;
    }

    TestSupport::PipedProgram program_;
    std::string ticket_;
};

P2P::Endpoint phoneEndpoint() {
    P2P::EndpointOptions options;
    options.protocols = {RelayCore::IrohTransport::alpnText()};
    options.relayMode = P2P::RelayMode::disabled();
    return P2P::Endpoint::bind(options);
}

std::string chatRequest(const std::string& model) {
    return R"({"type":"chat","model":")" + model +
           R"(","messages":[{"role":"user","content":"Hi"}],"options":{}})";
}

// A phone that speaks the chat protocol itself.
class Phone {
public:
    Phone(Loop& loop, const std::string& ticket) : loop_(loop), endpoint_(phoneEndpoint()) {
        const auto start = Clock::now();
        connection_.emplace(loop.run(endpoint_.connect(
            P2P::EndpointTicket::parse(ticket).address(), RelayCore::IrohTransport::alpnText())));
        connectMs_ = milliseconds(Clock::now() - start);
    }
    ~Phone() { leave(); }

    double connectMs() const { return connectMs_; }
    P2P::Connection& connection() { return *connection_; }

    // Closes the connection and the endpoint, as an app that quits does.
    void leave() {
        if (connection_) {
            connection_->close();
            connection_.reset();
            loop_.run(endpoint_.closeAndWait());
        }
    }

private:
    Loop& loop_;
    P2P::Endpoint endpoint_;
    std::optional<P2P::Connection> connection_;
    double connectMs_ = 0;
};

asio::awaitable<P2P::BiStream> sendRequest(P2P::Connection connection, std::string request) {
    auto stream = co_await connection.openBi();
    co_await stream.send.writeAll(request);
    co_await stream.send.finish();
    co_return stream;
}

// Milliseconds from sending a chat to its first answer byte, and whether the answer ended
// with a failure chunk (its text has "failure" in it) or not at all.
struct ChatOutcome {
    double firstByteMs = 0;
    bool failed = false;
};

asio::awaitable<ChatOutcome> chat(P2P::Connection connection, std::string model) {
    const auto start = Clock::now();
    auto stream = co_await sendRequest(std::move(connection), chatRequest(model));
    ChatOutcome outcome;
    std::string answer;
    bool first = true;
    try {
        while (auto piece = co_await stream.recv.read(1 << 16)) {
            if (first) {
                outcome.firstByteMs = milliseconds(Clock::now() - start);
                first = false;
            }
            if (answer.size() < 4096) {
                answer.append(piece->begin(), piece->end());
            }
        }
    } catch (const P2P::TransportError&) {
        outcome.failed = true;
        co_return outcome;
    }
    outcome.failed = answer.find(R"("type":"failure")") != std::string::npos;
    co_return outcome;
}

// A well-behaved phone that connects and chats: from the start of its connect to the first
// frame of the answer, in ms; none when the chat failed.
std::optional<double> realPhone(Loop& loop, const std::string& ticket) {
    try {
        Phone phone(loop, ticket);
        const auto outcome = loop.run(chat(phone.connection(), "llama3.2:latest"));
        if (outcome.failed) {
            return std::nullopt;
        }
        return phone.connectMs() + outcome.firstByteMs;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

struct AttackContext {
    const std::string& ticket;
    const Benchmarks::ModelServerWithModes& modelServer;
};

struct Attack {
    const char* name;
    // What run() returns, printed after the other figures.
    const char* outcome;
    std::function<double(const AttackContext&)> run;
};

// Runs `attack` against a fresh host each run while a real phone chats every 500 ms.
void measure(const Attack& attack, int runs) {
    std::vector<double> before;
    std::vector<double> peak;
    std::vector<double> after;
    std::vector<double> during;
    std::vector<double> afterwards;
    std::vector<double> outcome;
    std::size_t failedChats = 0;
    for (int run = 0; run < runs; ++run) {
        Benchmarks::ModelServerWithModes modelServer;
        HostProcess host(modelServer.port());
        Loop loop;
        realPhone(loop, host.ticket()); // warm-up
        before.push_back(host.residentMegabytes());
        host.resetPeak();

        std::atomic<bool> attacking = true;
        std::thread prober([&] {
            Loop probeLoop;
            while (attacking) {
                const auto next = Clock::now() + 500ms;
                if (auto ms = realPhone(probeLoop, host.ticket())) {
                    during.push_back(*ms);
                } else {
                    ++failedChats;
                }
                std::this_thread::sleep_until(next);
            }
        });
        outcome.push_back(attack.run({host.ticket(), modelServer}));
        attacking = false;
        prober.join();
        peak.push_back(host.peakMegabytes());
        // The attackers have left: give the host a moment to let go of what they cost.
        std::this_thread::sleep_for(2s);
        after.push_back(host.residentMegabytes());
        if (auto ms = realPhone(loop, host.ticket())) {
            afterwards.push_back(*ms);
        } else {
            ++failedChats;
        }
    }
    const auto [low, high] = std::minmax_element(peak.begin(), peak.end());
    std::printf("%-15s RSS MB: before %5.1f  peak %7.1f (%.1f..%.1f)  after %7.1f | real phone, "
                "connect to first token ms: during %6.1f (max %6.1f)  after %6.1f  failed %zu | "
                "%s %.1f\n",
                attack.name, median(before), median(peak), *low, *high, median(after),
                median(during), during.empty() ? 0.0 : *std::max_element(during.begin(), during.end()),
                median(afterwards), failedChats, attack.outcome, median(outcome));
    std::fflush(stdout);
}

// The attackers of one attack, on a loop of their own.
struct Attackers {
    Loop loop;
    std::vector<std::unique_ptr<Phone>> phones;
};

// Twenty phones start chats of 64 MiB, take a first piece and then read nothing for 10 s.
// Returns what the model server wrote meanwhile.
double slowReaders(const AttackContext& context) {
    Attackers attackers;
    std::vector<P2P::BiStream> streams;
    const auto sentBefore = context.modelServer.sentBytes();
    for (int i = 0; i < 20; ++i) {
        attackers.phones.push_back(std::make_unique<Phone>(attackers.loop, context.ticket));
        streams.push_back(attackers.loop.run(
            sendRequest(attackers.phones.back()->connection(), chatRequest("long"))));
        auto& recv = streams.back().recv;
        attackers.loop.run([&recv]() -> asio::awaitable<void> { co_await recv.read(1); }());
    }
    std::this_thread::sleep_for(10s);
    const double sentMegabytes =
        static_cast<double>(context.modelServer.sentBytes() - sentBefore) / (1 << 20);
    streams.clear();
    attackers.phones.clear();
    return sentMegabytes;
}

// Ten answers of noise and ten of one 50 MiB line, four at a time; returns how many of the
// twenty chats ended with a failure the phone can read.
double brokenAnswers(const AttackContext& context) {
    Attackers attackers;
    attackers.phones.push_back(std::make_unique<Phone>(attackers.loop, context.ticket));
    auto& connection = attackers.phones.back()->connection();
    int failures = 0;
    for (int round = 0; round < 5; ++round) {
        std::vector<std::future<ChatOutcome>> chats;
        for (const char* model : {"noise", "one-long-line", "noise", "one-long-line"}) {
            chats.push_back(asio::co_spawn(attackers.loop.executor(), chat(connection, model),
                                           asio::use_future));
        }
        for (auto& outcome : chats) {
            failures += outcome.get().failed ? 1 : 0;
        }
    }
    return failures;
}

// `connections` phones open `streams` request streams each, write 31 MiB on every one and never
// finish them; after 15 s they leave. Returns the streams the host refused.
double unfinishedRequests(const AttackContext& context, int connections, int streams) {
    Attackers attackers;
    auto refused = std::make_shared<std::atomic<int>>(0);
    // Written a mebibyte at a time, so that the attackers do not hold what they send.
    const auto piece = std::make_shared<const std::string>(1 << 20, 'x');
    for (int phone = 0; phone < connections; ++phone) {
        attackers.phones.push_back(std::make_unique<Phone>(attackers.loop, context.ticket));
        for (int stream = 0; stream < streams; ++stream) {
            asio::co_spawn(
                attackers.loop.executor(),
                [](P2P::Connection connection, std::shared_ptr<const std::string> bytes,
                   std::shared_ptr<std::atomic<int>> refusals) -> asio::awaitable<void> {
                    auto opened = co_await connection.openBi();
                    asio::co_spawn(
                        co_await asio::this_coro::executor,
                        [](P2P::SendStream send,
                           std::shared_ptr<const std::string> mebibyte) -> asio::awaitable<void> {
                            co_await send.writeAll(std::string_view(
                                R"({"type":"chat","model":"m","messages":[{"content":")"));
                            for (int written = 0; written < 31; ++written) {
                                co_await send.writeAll(std::string_view(*mebibyte));
                            }
                        }(opened.send, bytes),
                        asio::detached);
                    // An answer to a request that never ends can only say no.
                    if (co_await opened.recv.read(1 << 16)) {
                        ++*refusals;
                    }
                }(attackers.phones.back()->connection(), piece, refused),
                asio::detached);
        }
    }
    std::this_thread::sleep_for(15s);
    attackers.phones.clear();
    return refused->load();
}

// Twenty requests of a million "[" at once, five times; returns how many were answered within
// two seconds.
double deepNesting(const AttackContext& context) {
    Attackers attackers;
    attackers.phones.push_back(std::make_unique<Phone>(attackers.loop, context.ticket));
    auto& connection = attackers.phones.back()->connection();
    int answered = 0;
    for (int round = 0; round < 5; ++round) {
        std::vector<std::future<bool>> answers;
        for (int i = 0; i < 20; ++i) {
            answers.push_back(asio::co_spawn(
                attackers.loop.executor(),
                [](P2P::Connection on) -> asio::awaitable<bool> {
                    auto stream = co_await sendRequest(on, std::string(1'000'000, '['));
                    try {
                        co_return (co_await stream.recv.read(1 << 16)).has_value();
                    } catch (const P2P::TransportError&) {
                        co_return false;
                    }
                }(connection),
                asio::use_future));
        }
        const auto deadline = Clock::now() + 2s;
        for (auto& answer : answers) {
            if (answer.wait_until(deadline) == std::future_status::ready && answer.get()) {
                ++answered;
            }
        }
    }
    return answered;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "host") {
        return runHost(static_cast<std::uint16_t>(std::atoi(argv[2])));
    }
    const int runs =
        std::getenv("ZEMBLY_BENCH_RUNS") ? std::atoi(std::getenv("ZEMBLY_BENCH_RUNS")) : 3;
    const std::string only = argc == 2 ? argv[1] : "";
    const std::vector<Attack> attacks{
        {"slow readers", "MB the model server wrote", slowReaders},
        {"broken answers", "of 20 chats failed readably", brokenAnswers},
        {"unfinished 1x64", "streams refused",
         [](const AttackContext& context) { return unfinishedRequests(context, 1, 64); }},
        {"unfinished 4x16", "streams refused",
         [](const AttackContext& context) { return unfinishedRequests(context, 4, 16); }},
        {"deep nesting", "of 100 requests answered", deepNesting},
    };
    std::printf("Chat road under attack: the host process's memory and a real phone's chat; "
                "medians of %d runs\n",
                runs);
    for (const auto& attack : attacks) {
        if (only.empty() || only == attack.name) {
            measure(attack, runs);
        }
    }
    return 0;
}
