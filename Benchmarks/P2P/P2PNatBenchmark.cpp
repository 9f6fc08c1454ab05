// Peer-to-peer figures through home-router NATs in network namespaces (the lab of the NAT
// tests), over repeated trials: connect time and the time from dial to a direct path with
// relays given by URL (the default setup), the direct-path rate, the time from the relay's
// death to a clear failure of a relayed connection, and the time to go direct again after
// the host's router rebinds. Needs root, iproute2, nftables and conntrack; says so and exits
// otherwise. ZEMBLY_BENCH_TRIALS sets the trials per figure (default 10). An argument
// ("connect", "relay-death" or "rebinding") runs that section alone.
#include "NatLab.hpp"
#include "Support/PipedProgram.hpp"
#include "Support/Statistics.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using TestSupport::PipedProgram;

namespace {

constexpr const char* relayUrl = "http://192.0.2.1:3340";
constexpr const char* relayQuicPort = "7842";

// One status line of the dialling peer (see PathWatch.hpp).
std::map<std::string, std::string> parseStatus(const std::string& line) {
    // Splits on whitespace and keeps only words with an '=', cut at the first one, so a value may
    // itself hold '='. A repeated key keeps its last value. For example, "a=1 b c= d=x=y" gives
    // a→1, c→"" and d→x=y.
    std::map<std::string, std::string> fields;
    std::istringstream words(line);
    for (std::string word; words >> word;) {
        if (auto equals = word.find('='); equals != std::string::npos) {
            fields[word.substr(0, equals)] = word.substr(equals + 1);
        }
    }
    return fields;
}

std::optional<double> number(const std::map<std::string, std::string>& status,
                             const std::string& key) {
    auto found = status.find(key);
    // An absent key and an empty value both give no number. Text that std::stod cannot read throws
    // instead.
    if (found == status.end() || found->second.empty()) {
        return std::nullopt;
    }
    return std::stod(found->second);
}

bool isDirectTo(const std::map<std::string, std::string>& status, const std::string& ip) {
    auto found = status.find("selected");
    // The prefix must be "direct/", the exact IP and then a colon, so an IP that merely starts
    // another one does not match.
    return found != status.end() && found->second.starts_with("direct/" + ip + ":");
}

// A lab with its relay, a listener on hostB and a dialler on hostA.
struct Trial {
    // The relay starts first, then the listener and then the dialler. Each readLine blocks until
    // that program has printed, so every step waits for the one before. The constructor returns
    // only after the dialler has reported its connection.
    explicit Trial(NatLab::Options options, bool relayByUrl, bool dialAtOnce) : lab(options) {
        relay = std::make_unique<PipedProgram>(lab.publicNetwork().command(
            {ZEMBLY_RELAY_PROGRAM, "--listen", std::string(NatLab::relayIp) + ":3340",
             "--quic-port", relayQuicPort}));
        // Two lines of the relay's output are consumed before any peer starts.
        relay->readLine();
        relay->readLine();
        std::vector<std::string> relayArguments{relayUrl};
        // Without the URL-only setup, the QUIC port follows the URL in every peer's arguments.
        if (!relayByUrl) {
            relayArguments.push_back(relayQuicPort);
        }
        // Builds the program, then the subcommand and its arguments, then the relay arguments
        // shared by both peers.
        auto peer = [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), P2P_PEER_PROGRAM);
            arguments.insert(arguments.end(), relayArguments.begin(), relayArguments.end());
            return arguments;
        };
        listener = std::make_unique<PipedProgram>(lab.hostB().command(peer({"serve"})));
        // The listener's first line is the ticket the dialler is given.
        ticket = listener->readLine();
        dialler = std::make_unique<PipedProgram>(
            lab.hostA().command(peer({dialAtOnce ? "dial-at-once" : "dial", ticket})));
        // The dialler's first status line is kept, since the connect time is read from it.
        connected = parseStatus(dialler->readLine());
    }
    // The body stops the peers before the relay. Members are then destroyed in reverse order, so
    // lab, declared first, outlives every program running in its namespaces.
    ~Trial() {
        dialler.reset();
        listener.reset();
        relay.reset();
    }

    // One request line to the dialler and exactly one status line back. A command that printed
    // nothing would block here.
    std::map<std::string, std::string> command(const std::string& line) {
        dialler->writeLine(line);
        return parseStatus(dialler->readLine());
    }

    NatLab lab;
    std::unique_ptr<PipedProgram> relay;
    std::unique_ptr<PipedProgram> listener;
    std::unique_ptr<PipedProgram> dialler;
    std::string ticket;
    std::map<std::string, std::string> connected;
};

// Percentile 0.0 and 1.0 give the minimum and maximum. The count shown is how many trials produced
// a value.
void printFigure(const char* name, std::vector<double> values, std::size_t trials) {
    if (values.empty()) {
        std::printf("  %-44s no value in %zu trials\n", name, trials);
        return;
    }
    std::printf("  %-44s median %8.1f ms  min %8.1f  p90 %8.1f  max %8.1f  (%zu of %zu)\n", name,
                Benchmarks::median(values), Benchmarks::percentile(values, 0.0),
                Benchmarks::percentile(values, 0.9), Benchmarks::percentile(values, 1.0),
                values.size(), trials);
}

void connectAndDirect(int trials) {
    std::printf("default setup (relay given by URL), endpoint-independent NAT, dial at once:\n");
    std::vector<double> connectMs;
    std::vector<double> directMs;
    int direct = 0;
    for (int trial = 0; trial < trials; ++trial) {
        // The second option is false here; it is true only in the relay-death section, whose
        // heading says UDP is blocked between the routers.
        Trial run({NatLab::Mapping::endpointIndependent, false}, true, true);
        if (auto elapsed = number(run.connected, "elapsed_ms")) {
            connectMs.push_back(*elapsed);
        }
        auto status = run.command("await-direct");
        // Only a path to hostB's public address counts as direct.
        if (isDirectTo(status, NatLab::publicIpB)) {
            ++direct;
            directMs.push_back(*number(status, "elapsed_ms"));
        }
    }
    printFigure("connect (dial to connection)", connectMs, static_cast<std::size_t>(trials));
    printFigure("dial to direct path", directMs, static_cast<std::size_t>(trials));
    std::printf("  direct path in %d of %d trials\n", direct, trials);
}

void relayDeath(int trials) {
    std::printf("UDP blocked between the routers (relay only), the relay dies:\n");
    std::vector<double> failedMs;
    std::vector<double> redialMs;
    for (int trial = 0; trial < trials; ++trial) {
        Trial run({NatLab::Mapping::endpointIndependent, true}, true, false);
        // The exchange shows the relayed connection works. "mark" sets the origin of since_mark_ms
        // just before the relay is killed.
        run.command("exchange hello");
        run.command("mark");
        run.relay->kill();
        // Waiting for the relay to exit ensures await-closed measures from a relay that is already
        // gone.
        run.relay->wait();
        auto status = run.command("await-closed");
        auto error = status.find("error");
        // Only a failure whose error starts with "no_path" counts.
        if (error != status.end() && error->second.starts_with("no_path")) {
            failedMs.push_back(*number(status, "since_mark_ms"));
        }
        // A new dial while the relay is down: the peer program ends with the error.
        auto started = std::chrono::steady_clock::now();
        PipedProgram redial(
            run.lab.hostA().command({P2P_PEER_PROGRAM, "dial-at-once", run.ticket, relayUrl}));
        // Counted only when the program prints nothing before ending and exits non-zero. The time
        // includes starting the process.
        if (redial.readLine().empty() && redial.wait() != 0) {
            redialMs.push_back(std::chrono::duration<double, std::milli>(
                                   std::chrono::steady_clock::now() - started)
                                   .count());
        }
    }
    printFigure("relay death to a clear failure", failedMs, static_cast<std::size_t>(trials));
    printFigure("new dial with the relay dead, to its failure", redialMs,
                static_cast<std::size_t>(trials));
}

void rebinding(int trials) {
    std::printf("endpoint-independent NAT, the host's router rebinds during a chat:\n");
    std::vector<double> againMs;
    for (int trial = 0; trial < trials; ++trial) {
        Trial run({NatLab::Mapping::endpointIndependent, false}, true, false);
        auto direct = run.command("await-direct");
        if (!isDirectTo(direct, NatLab::publicIpB)) {
            continue;
        }
        // Keeps "IP:port" of the current path, e.g. "direct/X:4000" becomes "X:4000". Passing it
        // to await-direct-except means the old path cannot satisfy the wait.
        auto before = direct["selected"].substr(std::string("direct/").size());
        // The rebind happens before "mark", so since_mark_ms counts from after the rebind.
        run.lab.rebindB();
        run.command("mark");
        run.command("exchange during");
        auto again = run.command("await-direct-except " + before);
        // The new direct path must reach the rebound address.
        if (isDirectTo(again, NatLab::reboundIpB)) {
            againMs.push_back(*number(again, "since_mark_ms"));
        }
    }
    printFigure("rebinding to direct again", againMs, static_cast<std::size_t>(trials));
}

} // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    if (::geteuid() != 0) {
        std::printf("NAT benchmark skipped: network namespaces need root\n");
        return 0;
    }
    for (const char* tool : {"ip", "nft", "conntrack"}) {
        // "command -v" exits non-zero when the tool is not found.
        if (!runCommand({"sh", "-c", std::string("command -v ") + tool + " >/dev/null"})) {
            std::printf("NAT benchmark skipped: %s is not installed\n", tool);
            return 0;
        }
    }
    // Writing to a pipe whose reader has exited, such as a killed relay, would otherwise end the
    // process by default.
    std::signal(SIGPIPE, SIG_IGN);
    const char* configured = std::getenv("ZEMBLY_BENCH_TRIALS");
    // std::atoi gives 0 for text it cannot read, so that, "0" and negative values all become 1
    // trial.
    const int trials = configured ? std::max(1, std::atoi(configured)) : 10;
    std::printf("NAT lab benchmark: %d trials per figure\n", trials);
    // An unrecognised argument runs no section, and the program still exits 0.
    if (only.empty() || only == "connect") {
        connectAndDirect(trials);
    }
    if (only.empty() || only == "relay-death") {
        relayDeath(trials);
    }
    if (only.empty() || only == "rebinding") {
        rebinding(trials);
    }
    return 0;
}
