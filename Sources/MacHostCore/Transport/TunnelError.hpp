#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace MacHostCore {

// Why a quick tunnel did not start.
class TunnelError : public std::runtime_error {
public:
    enum class Kind { processExited, executableNotFound, timedOut };

    // The tool ended before printing a public URL, with `status` (its exit code or the signal
    // that ended it) and the output captured until then.
    static TunnelError processExited(std::int32_t status, std::string output);
    // The tool is missing or not executable, or could not be launched.
    static TunnelError executableNotFound();
    // No public URL was printed within the start time-out.
    static TunnelError timedOut();

    Kind kind() const noexcept { return kind_; }
    // The termination status of `processExited`; 0 otherwise.
    std::int32_t status() const noexcept { return status_; }
    // The captured output of `processExited`; empty otherwise.
    const std::string& output() const noexcept { return output_; }

    friend bool operator==(const TunnelError& left, const TunnelError& right) noexcept {
        return left.kind_ == right.kind_ && left.status_ == right.status_ &&
               left.output_ == right.output_;
    }

private:
    TunnelError(Kind kind, const std::string& message, std::int32_t status, std::string output);

    Kind kind_;
    std::int32_t status_;
    std::string output_;
};

} // namespace MacHostCore
