#pragma once

#include "Platform/FileDescriptor.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Platform {

// Whether `path` names a regular file (after links) that this process may execute.
bool isExecutableFile(const std::filesystem::path& path) noexcept;

// A child process whose standard output and standard error go to one pipe.
//
// The child inherits the environment, the working folder and standard input, and no other
// descriptor. It receives SIGTERM when the thread that launched it ends (PR_SET_PDEATHSIG), so
// launch it from a thread that lives as long as the child should, such as an event loop's.
// Signals go through a pidfd, so they reach this child and no process that reuses its id.
// Not synchronised: its owner serialises the calls.
class ChildProcess {
public:
    // Starts `executable` with `arguments` (not counting the program name).
    // Throws std::system_error when the process cannot be started or the file not executed.
    static ChildProcess launch(const std::filesystem::path& executable,
                               const std::vector<std::string>& arguments);

    ChildProcess(ChildProcess&&) noexcept = default;
    ChildProcess& operator=(ChildProcess&&) noexcept = default;
    // Reaps the child when it has ended; a child still running is left running.
    ~ChildProcess();

    pid_t pid() const noexcept { return pid_; }

    // The reading end of the output pipe; empty after the first call.
    FileDescriptor takeOutput() noexcept { return std::move(output_); }

    // A descriptor that becomes readable when the child ends (a pidfd of its own, so that
    // an event loop may own it); empty after the first call.
    FileDescriptor takeExitDescriptor() noexcept { return std::move(exitDescriptor_); }

    // Sends `signalNumber` to the child unless it has been reaped.
    void signal(int signalNumber) const noexcept;

    // Collects the child's termination status if it has ended, without waiting: its exit
    // code, or the number of the signal that ended it.
    std::optional<std::int32_t> tryReap() noexcept;

    bool hasBeenReaped() const noexcept { return status_.has_value(); }

private:
    ChildProcess(pid_t pid, FileDescriptor pidDescriptor, FileDescriptor exitDescriptor,
                 FileDescriptor output) noexcept;

    pid_t pid_;
    FileDescriptor pidDescriptor_;
    FileDescriptor exitDescriptor_;
    FileDescriptor output_;
    std::optional<std::int32_t> status_;
};

} // namespace Platform
