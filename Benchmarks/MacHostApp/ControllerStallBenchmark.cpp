// Measures how long the Qt main thread is kept from its event loop while the host controller
// starts sharing by itself, stops, starts again and resets the keys: a 1 ms timer ticks on the
// main thread and the longest gap between two ticks in each phase is the stall. Also gives the
// time from the controller's creation to its first pairing code.
//
// Uses the session's Secret Service with keys of its own (run it inside the test services, as
// scripts/bench does) and a fake model server on loopback.

#include "Fixtures/FakeModelServer.hpp"
#include "MacHostApp/Controller/HostController.hpp"
#include "Platform/SecretServiceKeychain.hpp"
#include "Platform/UserDefaults.hpp"
#include "Support/Statistics.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Benchmarks::median;
using Clock = std::chrono::steady_clock;

// The longest gap between two ticks of a 1 ms timer on the main thread.
class StallMeter {
public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        timer_.start();
    }
    void restart() {
        last_ = Clock::now();
        longest_ = {};
    }
    double longestMs() const { return std::chrono::duration<double, std::milli>(longest_).count(); }

private:
    QTimer timer_;
    Clock::time_point last_ = Clock::now();
    Clock::duration longest_{};
};

// Runs the event loop until `done` holds (checked after every event batch), at most 60 s.
bool runUntil(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // It replaces the keys it finds: only ever inside the test services' throw-away home.
    const char* home = std::getenv("HOME");
    if (home == nullptr || !std::string_view(home).starts_with("/tmp/zembly-services.")) {
        std::fprintf(stderr, "ControllerStallBenchmark: run it inside the test services "
                             "(scripts/bench does), never in a desktop session\n");
        return 1;
    }
    const auto settings = std::filesystem::temp_directory_path() / "zembly-stall-benchmark";
    std::filesystem::create_directories(settings);
    Platform::UserDefaults defaults(settings / "defaults.json");
    Fixtures::FakeModelServer modelServer;
    Platform::SecretServiceKeychain keychain;

    MacHostApp::HostControllerConfiguration configuration;
    configuration.modelServerURL = modelServer.baseUrl();
    configuration.upstreamPort = modelServer.port();
    configuration.proxyListenPort = 0;

    const char* runsSetting = std::getenv("ZEMBLY_BENCH_RUNS");
    const int runs = std::max(1, runsSetting != nullptr ? std::atoi(runsSetting) : 5);
    std::map<std::string, std::vector<double>> stalls;
    std::vector<double> launchToCode;
    StallMeter meter;
    for (int run = 0; run < runs; ++run) {
        const auto created = Clock::now();
        meter.restart();
        MacHostApp::HostController controller(keychain, defaults, configuration);
        auto sharing = [&] { return !controller.connectionCode().isNull(); };
        if (!runUntil(sharing)) {
            std::fprintf(stderr, "sharing did not start: %s\n",
                         controller.lastError().toUtf8().constData());
            return 1;
        }
        launchToCode.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - created).count());
        stalls["start (automatic)"].push_back(meter.longestMs());

        meter.restart();
        controller.toggleSharing();
        runUntil([&] { return !controller.proxyPort().has_value(); });
        stalls["stop"].push_back(meter.longestMs());

        meter.restart();
        controller.toggleSharing();
        runUntil(sharing);
        stalls["start"].push_back(meter.longestMs());

        const QString before = controller.connectionCode();
        meter.restart();
        controller.resetAPIKey();
        runUntil([&] { return sharing() && controller.connectionCode() != before; });
        stalls["key reset"].push_back(meter.longestMs());
    }
    std::filesystem::remove_all(settings);

    std::printf("host controller, main-thread stalls over %d runs (goal: under 16 ms):\n", runs);
    std::printf("  %-18s %10s %10s\n", "phase", "median ms", "max ms");
    for (const char* phase : {"start (automatic)", "stop", "start", "key reset"}) {
        const auto& values = stalls[phase];
        std::printf("  %-18s %10.2f %10.2f\n", phase, median(values),
                    *std::max_element(values.begin(), values.end()));
    }
    std::printf("  creation to first pairing code: median %.1f ms\n", median(launchToCode));
    return 0;
}
