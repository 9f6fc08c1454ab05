/*
 * Drives CloudflaredTunnel against fake cloudflared scripts from a fixtures folder, each test on a
 * fresh asio event loop that must drain completely. Draining means the tunnel's child has been
 * ended and reaped before the test checks for it. The tests cover the URL that start yields, the
 * arguments passed, bounded captured output, timeouts, exits before the URL, stop during start,
 * tools that cannot run, and repeated start or stop. The fake tools print their own process id,
 * which printedPid reads back so processExists can confirm the child is gone.
 */
#include "MacHostCore/Transport/CloudflaredTunnel.hpp"
#include "MacHostCore/Transport/TunnelError.hpp"
#include "Support/TemporaryFolder.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <signal.h>

namespace MacHostCore {
namespace {

using namespace std::chrono_literals;

// Folder of fake tools, supplied by the build through the TRANSPORT_FIXTURES macro.
const std::filesystem::path fixtures = TRANSPORT_FIXTURES;
// The quick tunnel URL the url-printing fake tools report, and what start is expected to yield.
const std::string fakeURL = "https://seasonal-deck-organisms-sf.trycloudflare.com";

// Runs `body` on a fresh event loop until it and everything it started have finished,
// which for a tunnel includes reaping its child.
void runOnEventLoop(std::function<asio::awaitable<void>(asio::any_io_executor)> body) {
    asio::io_context context;
    std::exception_ptr failure;
    // The completion handler only records the coroutine's exception; it is rethrown after run()
    // returns, so a failure inside body fails the test on the calling thread.
    asio::co_spawn(context, body(context.get_executor()),
                   [&](std::exception_ptr error) { failure = error; });
    // run() returns only when no work is pending, including the tunnel's own handlers that wait
    // for the child.
    context.run();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Awaits the start and gives the error it threw; fails the test when it succeeded.
asio::awaitable<std::optional<TunnelError>> startError(CloudflaredTunnel& tunnel) {
    try {
        const auto url = co_await tunnel.start();
        ADD_FAILURE() << "start gave " << url;
    } catch (const TunnelError& error) {
        // Only TunnelError is caught; any other exception goes on to runOnEventLoop and is
        // rethrown there.
        co_return error;
    }
    co_return std::nullopt;
}

// The id the fake tool printed for itself.
pid_t printedPid(const std::string& output) {
    const auto marker = output.find("pid ");
    // stoi reads digits up to the first non-digit after "pid ". A missing marker gives 0, which
    // the callers' ASSERT_GT rejects.
    return marker == std::string::npos ? 0 : std::stoi(output.substr(marker + 4));
}

bool processExists(pid_t pid) {
    // Signal 0 only checks whether the process exists. Any error other than ESRCH, such as EPERM,
    // still means it is there, so only a fully reaped process counts as gone.
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

TEST(CloudflaredTunnelTests, StartGivesTheFirstQuickTunnelURLAndStopEndsOnlyItsChild) {
    pid_t stopped = 0;
    pid_t other = 0;
    runOnEventLoop([&](asio::any_io_executor executor) -> asio::awaitable<void> {
        CloudflaredTunnel tunnel(executor, fixtures / "cloudflared-prints-url", 43123, 30s);
        // A second tunnel on another port shows that stopping one does not touch the other's
        // child.
        CloudflaredTunnel bystander(executor, fixtures / "cloudflared-prints-url", 43124, 30s);
        EXPECT_FALSE(tunnel.isRunning());
        EXPECT_EQ(co_await tunnel.start(), fakeURL);
        EXPECT_EQ(co_await bystander.start(), fakeURL);
        EXPECT_EQ(tunnel.publicURL(), fakeURL);
        EXPECT_TRUE(tunnel.isRunning());
        const auto output = tunnel.capturedOutput();
        // The fake tool echoes its arguments, which shows the port is passed as a loopback URL.
        EXPECT_NE(output.find("args: tunnel --url http://127.0.0.1:43123 --no-autoupdate\n"),
                  std::string::npos)
            << output;
        EXPECT_NE(output.find("Your quick Tunnel has been created!"), std::string::npos);
        stopped = printedPid(output);
        other = printedPid(bystander.capturedOutput());

        tunnel.stop();
        // A second stop on an already stopped tunnel must be harmless.
        tunnel.stop();
        // The URL stays readable after stop.
        EXPECT_EQ(tunnel.publicURL(), fakeURL);
        EXPECT_TRUE(bystander.isRunning());
        bystander.stop();
    });
    ASSERT_GT(stopped, 0);
    ASSERT_GT(other, 0);
    EXPECT_FALSE(processExists(stopped)); // ended and reaped: not even a zombie is left
    EXPECT_FALSE(processExists(other));
}

TEST(CloudflaredTunnelTests, DestroyingTheTunnelEndsItsChild) {
    pid_t child = 0;
    runOnEventLoop([&](asio::any_io_executor executor) -> asio::awaitable<void> {
        auto tunnel = std::make_unique<CloudflaredTunnel>(
            executor, fixtures / "cloudflared-prints-url", 43123, 30s);
        co_await tunnel->start();
        child = printedPid(tunnel->capturedOutput());
        EXPECT_TRUE(processExists(child));
        // Destroying the tunnel inside the coroutine leaves the loop running, so any reaping work
        // it starts still finishes before run() returns.
        tunnel.reset();
    });
    ASSERT_GT(child, 0);
    EXPECT_FALSE(processExists(child));
}

TEST(CloudflaredTunnelTests, URLSplitAcrossTwoWritesIsFound) {
    runOnEventLoop([&](asio::any_io_executor executor) -> asio::awaitable<void> {
        CloudflaredTunnel tunnel(executor, fixtures / "cloudflared-split-url", 43123, 30s);
        EXPECT_EQ(co_await tunnel.start(), "https://split-across-writes.trycloudflare.com");
        tunnel.stop();
    });
}

TEST(CloudflaredTunnelTests, ExitBeforeTheURLFailsWithStatusAndOutput) {
    // The port argument doubles as the exit status of the fake tool, as the expected error shows.
    // Status 0 checks that a clean exit before any URL still fails the start.
    for (const int status : {3, 0}) {
        SCOPED_TRACE(status);
        runOnEventLoop([&](asio::any_io_executor executor) -> asio::awaitable<void> {
            CloudflaredTunnel tunnel(executor, fixtures / "cloudflared-exits", status, 30s);
            const std::string expectedOutput =
                "fake cloudflared args: tunnel --url http://127.0.0.1:" + std::to_string(status) +
                " --no-autoupdate\n"
                "2026-12-13T14:00:00Z INF Requesting new quick Tunnel on trycloudflare.com...\n"
                "2026-12-13T14:00:01Z ERR failed to request quick Tunnel: 429 Too Many Requests\n";
            EXPECT_EQ(co_await startError(tunnel),
                      TunnelError::processExited(status, expectedOutput));
            EXPECT_FALSE(tunnel.isRunning());
            EXPECT_EQ(tunnel.publicURL(), std::nullopt);
        });
    }
}

TEST(CloudflaredTunnelTests, KeptOutputIsBoundedToTheLatest) {
    runOnEventLoop([&](asio::any_io_executor executor) -> asio::awaitable<void> {
        CloudflaredTunnel tunnel(executor, fixtures / "cloudflared-chatty", 43123, 30s);
        const auto error = co_await startError(tunnel);
        EXPECT_EQ(error->status(), 1);
        // The kept output is at most outputCapacity bytes, yet it is within 100 bytes of it, so it
        // was cut to the newest bytes rather than emptied.
        EXPECT_LE(error->output().size(), CloudflaredTunnel::outputCapacity);
        EXPECT_GT(error->output().size(), CloudflaredTunnel::outputCapacity - 100);
        const std::string lastLines =
            "connection attempt 3999: retrying in a moment\n2026-12-13T14:00:09Z ERR giving up\n";
        EXPECT_EQ(error->output().substr(error->output().size() - lastLines.size()), lastLines);
    });
}

TEST(CloudflaredTunnelTests, StartTimesOutAndReapsTheChild) {
    // The second tool ignores SIGTERM and is killed after the grace period.
    for (const char* tool : {"cloudflared-silent", "cloudflared-ignores-term"}) {
        SCOPED_TRACE(tool);
        runOnEventLoop([&](asio::any_io_executor executor) -> asio::awaitable<void> {
            // A 200 ms start timeout makes the silent tools fail quickly.
            CloudflaredTunnel tunnel(executor, fixtures / tool, 43123, 200ms);
            EXPECT_EQ(co_await startError(tunnel), TunnelError::timedOut());
            EXPECT_FALSE(tunnel.isRunning());
            // The silent tools print nothing, so nothing is captured.
            EXPECT_EQ(tunnel.capturedOutput(), "");
        });
    }
}

TEST(CloudflaredTunnelTests, StopDuringTheStartEndsItWithProcessExited) {
    // Two coroutines share one context, so stop can run while start is still waiting for the URL.
    asio::io_context context;
    CloudflaredTunnel tunnel(context.get_executor(), fixtures / "cloudflared-silent", 43123, 30s);
    std::optional<TunnelError> error;
    asio::co_spawn(context, startError(tunnel),
                   [&](std::exception_ptr, std::optional<TunnelError> result) { error = result; });
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
            // Let the start run until it has launched the child.
            while (!tunnel.isRunning()) {
                // Posting yields to the loop, so start can make progress and launch the child
                // before stop is called.
                co_await asio::post(context, asio::use_awaitable);
            }
            tunnel.stop();
        },
        asio::detached);
    context.run();
    // Stop ends the silent child with SIGTERM, and the failed start reports that signal number as
    // its status with no output.
    EXPECT_EQ(error, TunnelError::processExited(SIGTERM, ""));
    EXPECT_FALSE(tunnel.isRunning());
}

TEST(CloudflaredTunnelTests, ToolThatCannotRunIsNotFound) {
    const PlatformTests::TemporaryFolder directory;
    const auto garbage = directory.path() / "cloudflared";
    std::ofstream(garbage) << "neither a script nor a program\n";
    std::filesystem::permissions(garbage, std::filesystem::perms::owner_all);
    const auto notExecutable = directory.path() / "plain";
    std::ofstream(notExecutable) << "#!/bin/sh\n";

    // Four ways to fail: an executable file that is neither script nor program, a script without
    // execute permission, a directory and a missing path. Each must give executableNotFound.
    for (const auto& path :
         {garbage, notExecutable, directory.path(), directory.path() / "missing"}) {
        SCOPED_TRACE(path);
        runOnEventLoop([&](asio::any_io_executor executor) -> asio::awaitable<void> {
            CloudflaredTunnel tunnel(executor, path, 43123, 30s);
            EXPECT_EQ(co_await startError(tunnel), TunnelError::executableNotFound());
            EXPECT_FALSE(tunnel.isRunning());
        });
    }
}

TEST(CloudflaredTunnelTests, StopBeforeStartDoesNothingAndASecondStartIsRefused) {
    runOnEventLoop([&](asio::any_io_executor executor) -> asio::awaitable<void> {
        CloudflaredTunnel tunnel(executor, fixtures / "cloudflared-prints-url", 43123, 30s);
        tunnel.stop();
        EXPECT_FALSE(tunnel.isRunning());
        EXPECT_EQ(co_await tunnel.start(), fakeURL);
        // Starting a tunnel that is already running is a usage error, not a TunnelError.
        EXPECT_THROW(co_await tunnel.start(), std::logic_error);
        tunnel.stop();
    });
}

} // namespace
} // namespace MacHostCore
