// The application at rest while it shares, with no phone: starts `zembly` (a fake model server
// of its own on 127.0.0.1:11434, so sharing starts by itself), notes the time from launch until
// its peer-to-peer host is up and the pairing code follows, then watches it for a minute:
// resident memory, CPU time and how often its threads wake up.
//
// Run it inside the test services (an X server, a session bus with a Secret Service), as
// scripts/bench does: `ApplicationIdleBenchmark ZEMBLY [SECONDS]`.

#include "Fixtures/FakeModelServer.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double cpuSeconds = 0;
    long residentKiB = 0;
    long long wakeUps = 0; // context switches of every thread
};

Sample sample(pid_t pid) {
    Sample result;
    const std::filesystem::path process = "/proc/" + std::to_string(pid);
    std::ifstream stat(process / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::vector<std::string> values{std::istream_iterator<std::string>(fields), {}};
    if (values.size() > 12) {
        result.cpuSeconds = (std::stod(values[11]) + std::stod(values[12])) /
                            static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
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
        if (line.starts_with("VmRSS:")) result.residentKiB = std::stol(line.substr(6));
    }
    return result;
}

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
    Fixtures::FakeModelServer modelServer(11434);

    int output[2];
    if (::pipe(output) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    char* arguments[] = {argv[1], nullptr};
    pid_t pid = -1;
    const auto launched = Clock::now();
    if (::posix_spawn(&pid, argv[1], &actions, nullptr, arguments, environ) != 0) {
        std::cerr << "cannot start " << argv[1] << '\n';
        return 1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    std::FILE* lines = ::fdopen(output[0], "r");
    char line[512];
    bool started = false;
    while (std::fgets(line, sizeof line, lines) != nullptr) {
        if (std::string_view(line).starts_with("[iroh-host]")) {
            started = true;
            break;
        }
    }
    const double startupMs = std::chrono::duration<double, std::milli>(Clock::now() - launched).count();
    if (!started) {
        std::cerr << "zembly ended before its host started\n";
        return 1;
    }

    // Settle first: the first pass, the relay refresh and the first paint are start-up, not rest.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const Sample before = sample(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const Sample after = sample(pid);
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    std::fclose(lines);

    std::printf("application at rest while sharing, no phone, over %d s:\n", seconds);
    std::printf("  launch to peer-to-peer host up (pairing code next): %.0f ms\n", startupMs);
    std::printf("  resident memory at the end: %.1f MB (goal: under 80 MB)\n",
                static_cast<double>(after.residentKiB) / 1024.0);
    std::printf("  CPU: %.3f%% of a core (goal: under 0.5%%)\n",
                100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds);
    std::printf("  wake-ups of all threads: %.1f per second\n",
                static_cast<double>(after.wakeUps - before.wakeUps) / seconds);
    return 0;
}
