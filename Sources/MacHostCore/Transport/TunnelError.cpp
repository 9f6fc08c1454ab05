/*
 * Builds the three kinds of start failure, each with a fixed message. Only processExited carries a
 * status and output; the other kinds use 0 and an empty string, which operator== compares as well.
 */
#include "MacHostCore/Transport/TunnelError.hpp"

namespace MacHostCore {

TunnelError::TunnelError(Kind kind, const std::string& message, std::int32_t status,
                         std::string output)
    : std::runtime_error(message), kind_(kind), status_(status), output_(std::move(output)) {
}

TunnelError TunnelError::processExited(std::int32_t status, std::string output) {
    // The message names the status but not the output, which is read through output().
    return TunnelError(Kind::processExited,
                       "cloudflared ended with status " + std::to_string(status) +
                           " before printing a public URL",
                       status, std::move(output));
}

TunnelError TunnelError::executableNotFound() {
    return TunnelError(Kind::executableNotFound,
                       "cloudflared is missing, not executable or could not be launched", 0, {});
}

TunnelError TunnelError::timedOut() {
    return TunnelError(Kind::timedOut, "cloudflared printed no public URL in time", 0, {});
}

} // namespace MacHostCore
