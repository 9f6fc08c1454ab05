/*
 * Launches real child processes on Linux and checks them through /proc: which descriptors the
 * child inherits, that it is killed when the thread that launched it ends, and how exit codes,
 * signals and launch failures are reported. Each test takes the child's exit descriptor and uses
 * waitForEnd to poll it before reaping with tryReap.
 */
#include "Platform/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace Platform {
namespace {

// Waits until the child has ended and reaps it, giving up after ten seconds.
std::optional<std::int32_t> waitForEnd(ChildProcess& child, const FileDescriptor& exitDescriptor) {
    // poll returns 1 once the descriptor is readable; a timeout after 10000 ms or an error of -1
    // gives nullopt, so a stuck child fails the test instead of hanging it.
    pollfd watch{exitDescriptor.get(), POLLIN, 0};
    if (::poll(&watch, 1, 10'000) != 1) {
        return std::nullopt;
    }
    return child.tryReap();
}

TEST(ChildProcessTests, ChildGetsOnlyTheOutputPipeBesidesStandardInput) {
    // A descriptor opened without close-on-exec, as a library might.
    const FileDescriptor leaky(::fcntl(STDIN_FILENO, F_DUPFD, 100));
    ASSERT_TRUE(leaky);
    auto child = ChildProcess::launch("/bin/sleep", {"3600"});
    const auto exitDescriptor = child.takeExitDescriptor();
    const auto fds = std::filesystem::path("/proc") / std::to_string(child.pid()) / "fd";

    // The duplicate sits at descriptor 100 or above and has no close-on-exec flag, yet it must not
    // show up in the child's descriptor folder.
    EXPECT_FALSE(std::filesystem::exists(fds / std::to_string(leaky.get())));
    // Standard output is a pipe and standard error points to that same pipe.
    const auto output = std::filesystem::read_symlink(fds / "1");
    EXPECT_EQ(output.string().rfind("pipe:", 0), 0U) << output;
    EXPECT_EQ(std::filesystem::read_symlink(fds / "2"), output);

    child.signal(SIGTERM);
    // For a killed child, tryReap gives the signal number, the same way it gives the exit code 7
    // below.
    EXPECT_EQ(waitForEnd(child, exitDescriptor), SIGTERM);
    EXPECT_TRUE(child.hasBeenReaped());
}

TEST(ChildProcessTests, ChildEndsWhenTheThreadThatLaunchedItEnds) {
    std::optional<ChildProcess> child;
    std::thread launcher([&] { child = ChildProcess::launch("/bin/sleep", {"3600"}); });
    launcher.join();
    ASSERT_TRUE(child);
    const auto exitDescriptor = child->takeExitDescriptor();
    // No signal is sent here; the SIGTERM comes only from the launching thread having ended.
    EXPECT_EQ(waitForEnd(*child, exitDescriptor), SIGTERM);
}

TEST(ChildProcessTests, ReportsExitCodeAndLaunchFailures) {
    auto child = ChildProcess::launch("/bin/sh", {"-c", "exit 7"});
    const auto exitDescriptor = child.takeExitDescriptor();
    EXPECT_EQ(waitForEnd(child, exitDescriptor), 7);

    // A missing program and a path that is a directory both fail inside launch with system_error
    // instead of producing a child that exits.
    EXPECT_THROW(ChildProcess::launch("/nonexistent/tool", {}), std::system_error);
    EXPECT_THROW(ChildProcess::launch("/", {}), std::system_error);
}

} // namespace
} // namespace Platform
