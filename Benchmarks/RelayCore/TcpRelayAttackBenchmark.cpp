// Attacks from outside on zembly-tcp-relay, run as its own program with the attackers and the
// users on addresses of their own: the relay in one network namespace, every client in another,
// a veth link between them (needs root and iproute2; says so and exits otherwise).
//
// Self-pairing: one address opens ZEMBLY_BENCH_SELF_PAIRS (9000) pairs of its own connections,
// each pair announcing a token of its own, and opens again at once what the relay closes. Printed
// are the connections the attacker holds, how long a new pair from another address takes to be
// paired (ZEMBLY_BENCH_PROBES tries, 5 by default; more than 5 s counts as locked out), and the
// relay's memory.
// Stalled pairs: ZEMBLY_BENCH_STALLED_PAIRS (800) pairs from four addresses whose receiver never
// reads while the sender sends without end. Printed are the memory this adds to the relay and
// the rate of a pair from another address meanwhile.
// After each attack: the relay's memory 10 s after the attacker has gone, the share of what the
// attack added that it has given back by then, and (when that is at least half) how long it took
// to come within 1 MB of that.
//
// Arguments: LABEL=PROGRAM pairs (default: this build's relay as "this"); every attack runs
// against each in turn, ZEMBLY_BENCH_RUNS times (default 3), and the medians are printed. The
// relay runs with ZEMBLY_BENCH_RELAY_DESCRIPTORS (16384) descriptors at most: fewer than the
// attacker's connections, as on a server whose descriptor limit an attack can reach.
#include "NetworkNamespace.hpp"
#include "Platform/DescriptorLimit.hpp"
#include "Platform/FileDescriptor.hpp"
#include "Support/PipedProgram.hpp"

#include <asio.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

constexpr const char* relayAddress = "10.66.0.1";
constexpr unsigned short relayPort = 7000;
// The attackers' addresses and the users' one, all on the clients' side of the link.
constexpr const char* selfPairingSource = "10.66.1.1";
const std::vector<std::string> stallingSources = {"10.66.1.2", "10.66.1.3", "10.66.1.4",
                                                  "10.66.1.5"};
constexpr const char* userSource = "10.66.2.1";

std::uint64_t setting(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::strtoull(value, nullptr, 10) : fallback;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

std::string frameOf(const std::string& token) {
    const auto size = static_cast<std::uint32_t>(token.size());
    std::string frame{static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                      static_cast<char>(size >> 8), static_cast<char>(size)};
    return frame + token;
}

// The relay's namespace and the clients' one, linked; this process moves into the clients' one.
class Lab {
public:
    Lab()
        : relay_("tcp-relay-" + std::to_string(::getpid()) + "-relay"),
          clients_("tcp-relay-" + std::to_string(::getpid()) + "-clients") {
        mustRun({"ip", "link", "add", "name", "toclients", "netns", relay_.name(), "type", "veth",
                 "peer", "name", "torelay", "netns", clients_.name()});
        relay_.run({"ip", "address", "add", std::string(relayAddress) + "/16", "dev", "toclients"});
        relay_.run({"ip", "link", "set", "toclients", "up"});
        std::vector<std::string> sources = stallingSources;
        sources.insert(sources.end(), {selfPairingSource, userSource});
        for (const auto& source : sources) {
            clients_.run({"ip", "address", "add", source + "/16", "dev", "torelay"});
        }
        clients_.run({"ip", "link", "set", "torelay", "up"});
        const Platform::FileDescriptor space(
            ::open(("/var/run/netns/" + clients_.name()).c_str(), O_RDONLY | O_CLOEXEC));
        if (!space || ::setns(space.get(), CLONE_NEWNET) != 0) {
            throw std::runtime_error("cannot enter the clients' namespace");
        }
    }

    const NetworkNamespace& relayNamespace() const { return relay_; }

private:
    NetworkNamespace relay_;
    NetworkNamespace clients_;
};

// zembly-tcp-relay running in the relay's namespace; ended with SIGTERM, as a service is.
class RelayProgram {
public:
    RelayProgram(const Lab& lab, const std::string& program, std::uint64_t descriptors)
        : program_(
              lab.relayNamespace().command({"prlimit", "--nofile=" + std::to_string(descriptors),
                                            program, relayAddress, std::to_string(relayPort)})) {
        if (program_.readLine().find("listening") == std::string::npos) {
            throw std::runtime_error("the relay did not start: " + program);
        }
    }
    ~RelayProgram() {
        ::kill(program_.pid(), SIGTERM);
        if (const int status = program_.wait(); status != 0) {
            std::printf("  the relay ended with status %d\n", status);
        }
    }
    RelayProgram(const RelayProgram&) = delete;
    RelayProgram& operator=(const RelayProgram&) = delete;

    double residentMegabytes() const {
        std::ifstream status("/proc/" + std::to_string(program_.pid()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0) {
                return std::stod(line.substr(6)) / 1024.0;
            }
        }
        return 0;
    }

private:
    TestSupport::PipedProgram program_;
};

// How many pairs an attacker opens side by side: so few that the relay's caps on unpaired
// connections do not refuse them halfway.
constexpr std::size_t openers = 16;

const tcp::endpoint relayEndpoint{asio::ip::make_address_v4(relayAddress), relayPort};

// Opens a connection from `source` (on `socket` as it is, when already open) and sends the
// token frame; false when either fails.
asio::awaitable<bool> announce(tcp::socket& socket, const std::string& source,
                               const std::string& token) {
    std::error_code error;
    if (!socket.is_open()) {
        socket.open(tcp::v4(), error);
    }
    // The port is chosen at connect, among those free towards the relay, not among all.
    socket.set_option(
        asio::detail::socket_option::boolean<IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT>(true), error);
    socket.bind({asio::ip::make_address_v4(source), 0}, error);
    if (error) {
        co_return false;
    }
    co_await socket.async_connect(relayEndpoint, asio::redirect_error(asio::use_awaitable, error));
    if (error) {
        co_return false;
    }
    socket.set_option(tcp::no_delay(true), error);
    co_await asio::async_write(socket, asio::buffer(frameOf(token)),
                               asio::redirect_error(asio::use_awaitable, error));
    co_return !error;
}

// Opens two connections from `source` with the same token; true once a byte has crossed the
// relay between them.
asio::awaitable<bool> openPair(tcp::socket& first, tcp::socket& second, const std::string& source,
                               const std::string& token) {
    if (!co_await announce(first, source, token) || !co_await announce(second, source, token)) {
        co_return false;
    }
    std::error_code error;
    std::uint8_t byte = 1;
    co_await asio::async_write(second, asio::buffer(&byte, 1),
                               asio::redirect_error(asio::use_awaitable, error));
    co_await asio::async_read(first, asio::buffer(&byte, 1),
                              asio::redirect_error(asio::use_awaitable, error));
    co_return !error;
}

// Keeps a pair of the attacker's connections until the relay closes either.
asio::awaitable<void> holdSelfPair(tcp::socket first, tcp::socket second,
                                   std::atomic<std::size_t>& held) {
    using namespace asio::experimental::awaitable_operators;
    std::uint8_t ignored[2];
    std::error_code firstEnded;
    std::error_code secondEnded;
    co_await (first.async_read_some(asio::buffer(ignored, 1),
                                    asio::redirect_error(asio::use_awaitable, firstEnded)) ||
              second.async_read_some(asio::buffer(ignored + 1, 1),
                                     asio::redirect_error(asio::use_awaitable, secondEnded)));
    --held;
}

// Pairs the attacker's own connections one pair after another, each with a token of its own,
// while it holds fewer than `target` pairs; what the relay refuses is opened again at once.
asio::awaitable<void> openSelfPairs(std::size_t opener, std::size_t target,
                                    std::atomic<std::size_t>& held) {
    auto executor = co_await asio::this_coro::executor;
    for (std::size_t attempt = 0;; ++attempt) {
        if (held >= target) {
            asio::steady_timer pause(executor, 10ms);
            co_await pause.async_wait(asio::use_awaitable);
            continue;
        }
        tcp::socket first(executor);
        tcp::socket second(executor);
        const std::string token = "self-" + std::to_string(opener) + "-" + std::to_string(attempt);
        if (co_await openPair(first, second, selfPairingSource, token)) {
            ++held;
            asio::co_spawn(executor, holdSelfPair(std::move(first), std::move(second), held),
                           asio::detached);
        }
    }
}

// Sends without end through a pair whose receiver never reads.
asio::awaitable<void> sendWithoutEnd(tcp::socket sender, tcp::socket receiver,
                                     const std::vector<std::uint8_t>& payload,
                                     std::atomic<std::size_t>& sending) {
    ++sending;
    std::error_code error;
    while (!error) {
        co_await asio::async_write(sender, asio::buffer(payload),
                                   asio::redirect_error(asio::use_awaitable, error));
    }
    --sending;
    receiver.close();
}

// Opens stalled pairs number `first`, `first + step`, ... below `count` one after another, each
// again until the relay takes it, and leaves each to send without end. Small buffers on the
// attacker's side spare the machine's memory; the relay's side is the relay's own.
asio::awaitable<void> openStalledPairs(std::size_t first, std::size_t step, std::size_t count,
                                       const std::vector<std::uint8_t>& payload,
                                       std::atomic<std::size_t>& sending) {
    auto executor = co_await asio::this_coro::executor;
    for (std::size_t index = first; index < count; index += step) {
        const std::string& source = stallingSources[index % stallingSources.size()];
        for (std::size_t attempt = 0;; ++attempt) {
            const std::string token =
                "stalled-" + std::to_string(index) + "-" + std::to_string(attempt);
            tcp::socket receiver(executor, tcp::v4());
            receiver.set_option(asio::socket_base::receive_buffer_size(16 * 1024));
            tcp::socket sender(executor, tcp::v4());
            sender.set_option(asio::socket_base::send_buffer_size(64 * 1024));
            if (co_await announce(receiver, source, token) &&
                co_await announce(sender, source, token)) {
                asio::co_spawn(
                    executor,
                    sendWithoutEnd(std::move(sender), std::move(receiver), payload, sending),
                    asio::detached);
                break;
            }
        }
    }
}

// The attacker's connections on a thread of their own; all closed at once when it goes.
class Attacker {
public:
    Attacker() : thread_([this] { context_.run(); }) {}
    ~Attacker() {
        context_.stop();
        thread_.join();
    }
    Attacker(const Attacker&) = delete;
    Attacker& operator=(const Attacker&) = delete;

    template <typename Awaitable>
    void spawn(Awaitable task) {
        asio::co_spawn(context_, std::move(task), asio::detached);
    }

private:
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_ =
        asio::make_work_guard(context_);
    std::thread thread_;
};

// Runs `task` on a loop of its own for at most `limit`; false when it did not finish in time.
template <typename Task>
bool runWithin(Clock::duration limit, Task task) {
    asio::io_context context;
    bool finished = false;
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
            co_await task(context.get_executor());
            finished = true;
        },
        asio::detached);
    context.run_for(limit);
    return finished;
}

// Milliseconds from a new pair's first connect to a byte crossing it, from the users' address;
// none when that took more than `giveUp`.
std::optional<double> pairUp(const std::string& token, Clock::duration giveUp) {
    const auto start = Clock::now();
    bool paired = false;
    const bool finished =
        runWithin(giveUp, [&](asio::any_io_executor executor) -> asio::awaitable<void> {
            tcp::socket first(executor);
            tcp::socket second(executor);
            paired = co_await openPair(first, second, userSource, token);
        });
    if (!finished || !paired) {
        return std::nullopt;
    }
    return 1000 * seconds(Clock::now() - start);
}

// MB/s of `bytes` sent one way through a new pair from the users' address; none when it failed
// or took more than `giveUp`.
std::optional<double> transferRate(std::size_t bytes, Clock::duration giveUp) {
    const auto start = Clock::now();
    bool delivered = false;
    const bool finished =
        runWithin(giveUp, [&](asio::any_io_executor executor) -> asio::awaitable<void> {
            tcp::socket first(executor);
            tcp::socket second(executor);
            if (!co_await openPair(first, second, userSource, "transfer")) {
                co_return;
            }
            const std::vector<std::uint8_t> payload(bytes, 0x42);
            std::vector<std::uint8_t> received(bytes);
            std::error_code error;
            asio::co_spawn(executor,
                           asio::async_write(second, asio::buffer(payload), asio::use_awaitable),
                           asio::detached);
            co_await asio::async_read(first, asio::buffer(received),
                                      asio::redirect_error(asio::use_awaitable, error));
            delivered = !error && received == payload;
        });
    if (!finished || !delivered) {
        return std::nullopt;
    }
    return static_cast<double>(bytes) / 1e6 / seconds(Clock::now() - start);
}

// Waits until `value()` has not grown by more than `slack` for `still`, or `most` has passed.
template <typename Value>
void untilSteady(Value value, double slack, Clock::duration still, Clock::duration most) {
    const auto start = Clock::now();
    double settled = value();
    auto since = Clock::now();
    while (Clock::now() - start < most && Clock::now() - since < still) {
        std::this_thread::sleep_for(100ms); // sampling a figure that has no event of its own
        const double now = value();
        if (now > settled + slack) {
            settled = now;
            since = Clock::now();
        }
    }
}

// What the relay's memory did in the 10 s after the attacker went.
struct MemoryAfter {
    double added;                  // MB over the relay's memory before the attack, 10 s after
    double givenBack;              // the share of what the attack added that was given back, in %
    std::optional<double> settled; // seconds until it came within 1 MB of that, when half came back
};

MemoryAfter memoryAfter(const RelayProgram& relay, double before, double during) {
    const auto start = Clock::now();
    std::vector<std::pair<double, double>> samples; // seconds since the attacker went, MB
    while (Clock::now() - start < 10s) {
        std::this_thread::sleep_for(100ms); // as above
        samples.emplace_back(seconds(Clock::now() - start), relay.residentMegabytes());
    }
    const double last = samples.back().second;
    MemoryAfter after{last - before, 100 * (during - last) / std::max(during - before, 1e-9),
                      std::nullopt};
    if (after.givenBack >= 50) {
        after.settled = std::find_if(samples.begin(), samples.end(), [&](const auto& sample) {
                            return sample.second <= last + 1;
                        })->first;
    }
    return after;
}

// One relay's figures, by name, in the order first given; a figure may be missing from a run.
struct Figures {
    std::vector<std::string> names;
    std::map<std::string, std::vector<double>> values;
    std::map<std::string, std::size_t> misses;

    void add(const std::string& name, std::optional<double> value) {
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
        if (value) {
            values[name].push_back(*value);
        } else {
            ++misses[name];
        }
    }

    // The median, with how many runs had none.
    std::string cell(const std::string& name) const {
        const auto found = values.find(name);
        const auto missed = misses.find(name);
        const std::size_t none = missed == misses.end() ? 0 : missed->second;
        char text[64];
        if (found == values.end()) {
            std::snprintf(text, sizeof text, "none (%zu)", none);
        } else if (none > 0) {
            std::snprintf(text, sizeof text, "%.2f, %zu none", median(found->second), none);
        } else {
            std::snprintf(text, sizeof text, "%.2f", median(found->second));
        }
        return text;
    }
};

void selfPairing(const Lab& lab, const std::string& program, Figures& figures) {
    RelayProgram relay(lab, program, setting("ZEMBLY_BENCH_RELAY_DESCRIPTORS", 16384));
    const double before = relay.residentMegabytes();
    std::atomic<std::size_t> held{0};
    double during = before;
    {
        Attacker attacker;
        const auto target = setting("ZEMBLY_BENCH_SELF_PAIRS", 9000);
        for (std::size_t opener = 0; opener < openers; ++opener) {
            attacker.spawn(openSelfPairs(opener, target, held));
        }
        untilSteady([&] { return static_cast<double>(held.load()); }, 0, 2s, 30s);
        figures.add("self-pairing: connections the attacker holds",
                    static_cast<double>(2 * held.load()));
        std::size_t paired = 0;
        const auto probes = setting("ZEMBLY_BENCH_PROBES", 5);
        for (std::size_t probe = 0; probe < probes; ++probe) {
            const auto took = pairUp("user-" + std::to_string(probe), 5s);
            paired += took && *took <= 1000 ? 1 : 0;
            figures.add("self-pairing: a user's pair paired after (ms)", took);
        }
        figures.add("self-pairing: users' pairs paired within 1 s (%)",
                    100.0 * static_cast<double>(paired) / static_cast<double>(probes));
        during = relay.residentMegabytes();
        figures.add("self-pairing: relay memory added (MB)", during - before);
    }
    const auto after = memoryAfter(relay, before, during);
    figures.add("self-pairing: memory added, 10 s after (MB)", after.added);
    figures.add("self-pairing: memory given back by then (%)", after.givenBack);
    figures.add("self-pairing: memory given back within (s)", after.settled);
}

void stalledPairs(const Lab& lab, const std::string& program, Figures& figures) {
    RelayProgram relay(lab, program, setting("ZEMBLY_BENCH_RELAY_DESCRIPTORS", 16384));
    const double before = relay.residentMegabytes();
    std::atomic<std::size_t> sending{0};
    const std::vector<std::uint8_t> payload(64 * 1024, 0x5A);
    double during = before;
    {
        Attacker attacker;
        const auto pairs = setting("ZEMBLY_BENCH_STALLED_PAIRS", 800);
        for (std::size_t opener = 0; opener < openers; ++opener) {
            attacker.spawn(openStalledPairs(opener, openers, pairs, payload, sending));
        }
        untilSteady([&] { return relay.residentMegabytes(); }, 1.0, 3s, 60s);
        during = relay.residentMegabytes();
        figures.add("stalled pairs: pairs sending", static_cast<double>(sending.load()));
        figures.add("stalled pairs: relay memory added (MB)", during - before);
        figures.add("stalled pairs: a user's pair meanwhile (MB/s)",
                    transferRate(16 * 1024 * 1024, 30s));
    }
    const auto after = memoryAfter(relay, before, during);
    figures.add("stalled pairs: memory added, 10 s after (MB)", after.added);
    figures.add("stalled pairs: memory given back by then (%)", after.givenBack);
    figures.add("stalled pairs: memory given back within (s)", after.settled);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> relays;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        const auto equals = argument.find('=');
        if (equals == std::string::npos) {
            std::fprintf(stderr, "usage: TcpRelayAttackBenchmark [LABEL=PROGRAM ...]\n");
            return 2;
        }
        relays.emplace_back(argument.substr(0, equals), argument.substr(equals + 1));
    }
    if (relays.empty()) {
        relays.emplace_back("this", ZEMBLY_TCP_RELAY_PROGRAM);
    }
    const auto needed = 2 * setting("ZEMBLY_BENCH_SELF_PAIRS", 9000) + 1024;
    if (Platform::raiseDescriptorLimit() < needed) {
        std::printf("  skipped: the attacker needs %llu descriptors\n",
                    static_cast<unsigned long long>(needed));
        return 0;
    }
    std::unique_ptr<Lab> lab;
    try {
        lab = std::make_unique<Lab>();
    } catch (const std::exception& error) {
        std::printf("  skipped: no network namespaces here (root and iproute2 needed): %s\n",
                    error.what());
        return 0;
    }

    const auto runs = setting("ZEMBLY_BENCH_RUNS", 3);
    std::vector<Figures> figures(relays.size());
    try {
        for (std::uint64_t run = 0; run < runs; ++run) {
            // Each run starts with the next relay, so that none always goes first.
            for (std::size_t turn = 0; turn < relays.size(); ++turn) {
                const std::size_t index = (turn + run) % relays.size();
                selfPairing(*lab, relays[index].second, figures[index]);
                stalledPairs(*lab, relays[index].second, figures[index]);
            }
        }
    } catch (const std::exception& error) {
        // The lab's namespaces go with it all the same.
        std::fprintf(stderr, "TcpRelayAttackBenchmark: %s\n", error.what());
        return 1;
    }

    std::printf("TCP relay under attack from addresses of their own, medians of %llu runs:\n",
                static_cast<unsigned long long>(runs));
    std::printf("  %-52s", "");
    for (const auto& relay : relays) {
        std::printf(" %16s", relay.first.c_str());
    }
    std::printf("\n");
    for (const auto& name : figures.front().names) {
        std::printf("  %-52s", name.c_str());
        for (const auto& relayFigures : figures) {
            std::printf(" %16s", relayFigures.cell(name).c_str());
        }
        std::printf("\n");
    }
    return 0;
}
