#pragma once

#include <string_view>

namespace MacHostCore {

// Decides which request targets the proxy passes to the model server: a fixed list of model-server
// API paths, everything under "/v1", and the dangerous model-management paths only when unlocked.
class PathPolicy {
public:
    enum class Verdict { allowed, blockedDangerous, blockedUnknown };

    explicit PathPolicy(bool dangerousUnlocked);

    // Judges the target as the request line carries it (path and query). Paths are compared
    // exactly (case, percent-encoding and slashes as received); a path with a "." or ".." segment
    // or a percent-encoded "." or "/" is never allowed.
    Verdict verdict(std::string_view target) const;

    bool dangerousUnlocked() const { return dangerousUnlocked_; }

private:
    bool dangerousUnlocked_;
};

} // namespace MacHostCore
