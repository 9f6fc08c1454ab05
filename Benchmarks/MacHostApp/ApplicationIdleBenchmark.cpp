// The application at rest while it shares, with no phone: starts `zembly` (a fake model server
// of its own on 127.0.0.1:11434, so sharing starts by itself), notes the time from launch until
// its peer-to-peer host is up and the pairing code follows, then watches it for a minute:
// resident memory, CPU time and how often its threads wake up. Gives up when the host has not
// started within a minute.
//
// Run it inside the test services (an X server, a session bus with a Secret Service), as
// scripts/bench does: `ApplicationIdleBenchmark ZEMBLY [SECONDS]`.

#include "Fixtures/FakeModelServer.hpp"
#include "Platform/ChildProcess.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <signal.h>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds startupLimit{60};
constexpr std::chrono::seconds exitLimit{10};

struct Sample {
    double cpuSeconds = 0;
    long residentKiB = 0;
    long long wakeUps = 0; // context switches of every thread
};

// The process's CPU time, all its threads together, to the nanosecond.
double cpuSeconds(pid_t pid) {
    clockid_t clock;
    timespec time{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &time) != 0) {
        throw std::runtime_error("cannot read the CPU time of process " + std::to_string(pid));
    }
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

Sample sample(pid_t pid) {
    Sample result;
    result.cpuSeconds = cpuSeconds(pid);
    const std::filesystem::path process = "/proc/" + std::to_string(pid);
    for (const auto& task : std::filesystem::directory_iterator(process / "task")) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("voluntary_ctxt_switches:") ||
                line.starts_with("nonvoluntary_ctxt_switches:")) {
                result.wakeUps += std::stoll(line.substr(line.find(':') + 1));
            }
        }
    }
    std::ifstream status(process / "status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:"))
            result.residentKiB = std::stol(line.substr(6));
    }
    return result;
}

// Whether `descriptor` became readable before `deadline`.
bool readableBefore(int descriptor, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd watched{descriptor, POLLIN, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "poll");
        }
    }
}

// The application, asked to end (and killed if it does not) when dropped. Its output is read
// to the end on a thread of its own, so that it never waits for a full pipe.
class RunningApplication {
public:
    explicit RunningApplication(const std::filesystem::path& program)
        : child_(Platform::ChildProcess::launch(program, {})), output_(child_.takeOutput()),
          exit_(child_.takeExitDescriptor()) {}
    ~RunningApplication() {
        child_.signal(SIGTERM);
        if (!readableBefore(exit_.get(), Clock::now() + exitLimit)) {
            child_.signal(SIGKILL);
        }
        drain_ = {}; // joins: the output ends with the process
        while (!child_.tryReap()) {
            readableBefore(exit_.get(), Clock::now() + exitLimit);
        }
    }
    RunningApplication(const RunningApplication&) = delete;
    RunningApplication& operator=(const RunningApplication&) = delete;

    pid_t pid() const { return child_.pid(); }

    // Reads the output until a line starts with `prefix`; false when the output ends first or
    // `limit` passes. The last lines read before are kept for the message that says why.
    bool awaitLine(std::string_view prefix, std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        std::string pending;
        char buffer[4096];
        while (readableBefore(output_.get(), deadline)) {
            const auto count = ::read(output_.get(), buffer, sizeof buffer);
            if (count <= 0) {
                return false;
            }
            pending.append(buffer, static_cast<std::size_t>(count));
            for (auto end = pending.find('\n'); end != std::string::npos;
                 end = pending.find('\n')) {
                auto line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (line.starts_with(prefix)) {
                    drainOutput();
                    return true;
                }
                lastLines_.push_back(std::move(line));
                if (lastLines_.size() > 10) {
                    lastLines_.pop_front();
                }
            }
        }
        return false;
    }

    const std::deque<std::string>& lastLines() const { return lastLines_; }

private:
    void drainOutput() {
        drain_ = std::jthread([descriptor = output_.get()] {
            char buffer[4096];
            while (::read(descriptor, buffer, sizeof buffer) > 0) {
            }
        });
    }

    Platform::ChildProcess child_;
    Platform::FileDescriptor output_;
    Platform::FileDescriptor exit_;
    std::deque<std::string> lastLines_;
    std::jthread drain_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "Usage: ApplicationIdleBenchmark ZEMBLY [SECONDS]\n";
        return 2;
    }
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const char* home = std::getenv("HOME");
    if (home == nullptr || !std::string_view(home).starts_with("/tmp/zembly-services.")) {
        std::cerr << "ApplicationIdleBenchmark: run it inside the test services "
                     "(scripts/bench does), never in a desktop session\n";
        return 1;
    }
    try {
        Fixtures::FakeModelServer modelServer(11434);

        const auto launched = Clock::now();
        RunningApplication application(argv[1]);
        if (!application.awaitLine("[iroh-host]", startupLimit)) {
            std::cerr << "ApplicationIdleBenchmark: zembly's peer-to-peer host did not start "
                         "within "
                      << startupLimit.count() << " s (no \"[iroh-host]\" line); giving up.";
            std::cerr << (application.lastLines().empty() ? " It printed nothing.\n"
                                                          : " Its last lines:\n");
            for (const auto& line : application.lastLines()) {
                std::cerr << "  " << line << '\n';
            }
            return 1;
        }
        const double startupMs =
            std::chrono::duration<double, std::milli>(Clock::now() - launched).count();

        // Settle first: the first pass, the relay refresh and the first paint are start-up,
        // not rest.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const Sample before = sample(application.pid());
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const Sample after = sample(application.pid());

        std::printf("application at rest while sharing, no phone, over %d s:\n", seconds);
        std::printf("  launch to peer-to-peer host up (pairing code next): %.0f ms\n", startupMs);
        std::printf("  resident memory at the end: %.1f MB (goal: under 80 MB)\n",
                    static_cast<double>(after.residentKiB) / 1024.0);
        std::printf("  CPU: %.3f%% of a core (goal: under 0.5%%)\n",
                    100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds);
        std::printf("  wake-ups of all threads: %.1f per second\n",
                    static_cast<double>(after.wakeUps - before.wakeUps) / seconds);
    } catch (const std::exception& error) {
        std::cerr << "ApplicationIdleBenchmark: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
