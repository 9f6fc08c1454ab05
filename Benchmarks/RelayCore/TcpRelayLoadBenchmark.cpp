// Figures of the TCP relay under many unpaired connections: the relay process's resident memory
// while connections wait for partners that never come, and how long the relay stalls a relayed
// pair while a crowd of waiting connections closes at once. The relay runs in a child process
// of its own, so that its memory and descriptors are its alone.
#include "KernelTcpSockets.hpp"
#include "Platform/DescriptorLimit.hpp"
#include "RelayCore/TcpRelay/RelayServer.hpp"
#include "Support/RunAwaitable.hpp"

#include <asio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using tcp = asio::ip::tcp;
constexpr int runs = 5;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::vector<std::uint8_t> frameOf(const std::string& token) {
    const auto size = static_cast<std::uint32_t>(token.size());
    std::vector<std::uint8_t> frame{
        static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
        static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
    frame.insert(frame.end(), token.begin(), token.end());
    return frame;
}

// The relay in a forked child; the child ends when the object is destroyed.
class RelayProcess {
public:
    explicit RelayProcess(RelayCore::RelayLimits limits) {
        int ready[2];
        int quit[2];
        if (::pipe(ready) != 0 || ::pipe(quit) != 0) {
            throw std::runtime_error("pipe failed");
        }
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(quit[1]);
            Platform::raiseDescriptorLimit();
            RelayCore::RelayServer relay("127.0.0.1", 0, {}, limits);
            PlatformTests::runAwaitable(relay.start());
            const int port = relay.port();
            (void)!::write(ready[1], &port, sizeof port);
            char ignored = 0;
            (void)!::read(quit[0], &ignored, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(quit[0]);
        quit_ = quit[1];
        int port = 0;
        if (::read(ready[0], &port, sizeof port) != sizeof port) {
            throw std::runtime_error("the relay did not start");
        }
        ::close(ready[0]);
        port_ = static_cast<std::uint16_t>(port);
    }
    ~RelayProcess() {
        ::close(quit_);
        ::waitpid(child_, nullptr, 0);
    }
    RelayProcess(const RelayProcess&) = delete;
    RelayProcess& operator=(const RelayProcess&) = delete;

    std::uint16_t port() const { return port_; }

    double residentMegabytes() const {
        std::ifstream status("/proc/" + std::to_string(child_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0) {
                return std::stod(line.substr(6)) / 1024.0;
            }
        }
        return 0;
    }

private:
    pid_t child_ = -1;
    int quit_ = -1;
    std::uint16_t port_ = 0;
};

// A client connection from `source` that has sent its token frame.
tcp::socket announce(asio::io_context& context, std::uint16_t port, const std::string& source,
                     const std::string& token) {
    tcp::socket socket(context);
    socket.open(tcp::v4());
    // The port is chosen at connect, among those free towards the relay, not among all.
    socket.set_option(
        asio::detail::socket_option::boolean<IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT>(true));
    socket.bind({asio::ip::make_address_v4(source), 0});
    socket.connect({asio::ip::address_v4::loopback(), port});
    socket.set_option(tcp::no_delay(true));
    asio::write(socket, asio::buffer(frameOf(token)));
    return socket;
}

// A pair through the relay that exchanges one byte at a time; `roundTrip` measures one.
struct ProbePair {
    ProbePair(asio::io_context& context, std::uint16_t port, const std::string& token)
        : first(announce(context, port, "127.0.0.1", token)),
          second(announce(context, port, "127.0.0.1", token)) {}

    Clock::duration roundTrip() {
        const auto start = Clock::now();
        std::uint8_t byte = 1;
        asio::write(first, asio::buffer(&byte, 1));
        asio::read(second, asio::buffer(&byte, 1));
        asio::write(second, asio::buffer(&byte, 1));
        asio::read(first, asio::buffer(&byte, 1));
        return Clock::now() - start;
    }

    tcp::socket first;
    tcp::socket second;
};

// Whether the relay has accepted every connection and read every byte sent to it: no socket on
// its port has anything queued (for the listener, that is its backlog of connections).
bool caughtUp(std::uint16_t port) {
    for (const auto& socket : TestSupport::kernelTcpSockets()) {
        if (socket.local.port() == port && socket.receiveQueue != 0) {
            return false;
        }
    }
    return true;
}

// How many of the connections the relay has not closed.
std::size_t openCount(std::vector<tcp::socket>& connections) {
    std::size_t open = 0;
    for (auto& socket : connections) {
        socket.non_blocking(true);
        std::uint8_t byte = 0;
        std::error_code error;
        socket.read_some(asio::buffer(&byte, 1), error);
        open += error == asio::error::would_block ? 1 : 0;
    }
    return open;
}

std::string sourceNumber(std::size_t index) {
    return "127.0.1." + std::to_string(1 + index % 250);
}

// Resident memory the relay adds for `count` connections that wait with a token of their own,
// from `sources` source addresses, each after sending `pendingBytes`.
void waitingMemory(std::size_t count, std::size_t sources, std::size_t pendingBytes,
                   RelayCore::RelayLimits limits = {}, const char* note = "") {
    std::vector<double> added;
    std::vector<double> held;
    for (int run = 0; run < runs; ++run) {
        RelayProcess relay{limits};
        asio::io_context context;
        ProbePair probe(context, relay.port(), "probe");
        probe.roundTrip();
        const double before = relay.residentMegabytes();
        std::vector<tcp::socket> waiting;
        const std::vector<std::uint8_t> pending(pendingBytes, 0x5A);
        for (std::size_t index = 0; index < count; ++index) {
            waiting.push_back(announce(context, relay.port(), sourceNumber(index % sources),
                                       "waiting-" + std::to_string(index)));
            if (!pending.empty()) {
                std::error_code ignored; // the relay may have closed it
                asio::write(waiting.back(), asio::buffer(pending), ignored);
            }
        }
        while (!caughtUp(relay.port())) {
        }
        const std::size_t open = openCount(waiting);
        const double resident = relay.residentMegabytes();
        added.push_back(resident - before);
        held.push_back(static_cast<double>(open));
    }
    std::printf("  %5zu waiting from %3zu source(s), %7zu bytes each: %7.1f MB added, "
                "%5.0f kept open%s\n",
                count, sources, pendingBytes, median(added), median(held), note);
}

// The longest round trip of a relayed pair while `count` waiting connections close at once.
void closingStall(std::size_t count) {
    std::vector<double> stalls;
    std::vector<double> usual;
    RelayCore::RelayLimits limits;
    limits.maxConnections = limits.maxConnectionsPerSource = count + 16;
    limits.maxUnpairedConnections = limits.maxUnpairedPerSource = count + 16;
    for (int run = 0; run < runs; ++run) {
        RelayProcess relay(limits);
        asio::io_context context;
        ProbePair probe(context, relay.port(), "probe");
        std::vector<tcp::socket> waiting;
        for (std::size_t index = 0; index < count; ++index) {
            waiting.push_back(
                announce(context, relay.port(), "127.0.0.1", "waiting-" + std::to_string(index)));
        }
        std::vector<double> quiet;
        for (int index = 0; index < 100; ++index) {
            quiet.push_back(std::chrono::duration<double, std::milli>(probe.roundTrip()).count());
        }
        usual.push_back(median(quiet));
        for (auto& socket : waiting) {
            socket.close();
        }
        // Round trips until one is as quick as usual again: the relay has worked through them.
        Clock::duration longest{};
        const auto start = Clock::now();
        for (;;) {
            const auto roundTrip = probe.roundTrip();
            longest = std::max(longest, roundTrip);
            if (std::chrono::duration<double, std::milli>(roundTrip).count() <
                    4 * usual.back() + 0.05 ||
                Clock::now() - start > std::chrono::seconds(60)) {
                break;
            }
        }
        stalls.push_back(std::chrono::duration<double, std::milli>(longest).count());
    }
    std::printf("  %5zu waiting connections close at once: longest round trip %8.1f ms "
                "(usual %.3f ms)\n",
                count, median(stalls), median(usual));
}

} // namespace

int main() {
    // The clients and the relay each hold one descriptor per connection, plus a few of their own.
    const auto descriptors = Platform::raiseDescriptorLimit();
    const auto most = [&](std::size_t wanted) {
        return static_cast<std::size_t>(std::min<std::uint64_t>(wanted, descriptors - 64));
    };
    std::printf("TCP relay under many unpaired connections, medians of %d runs:\n", runs);
    waitingMemory(most(5000), 1, 0);
    waitingMemory(most(5000), 100, 0);
    waitingMemory(300, 100, 1 << 20);
    // What one waiting connection costs, with nothing refused.
    RelayCore::RelayLimits uncapped;
    // The cap on all connections counts the probe pair too.
    uncapped.maxConnections = uncapped.maxConnectionsPerSource = most(5000) + 2;
    uncapped.maxUnpairedConnections = uncapped.maxUnpairedPerSource = most(5000);
    waitingMemory(most(5000), 1, 0, uncapped, " (caps lifted)");
    closingStall(most(10000));
    return 0;
}
