#pragma once

#include <stdexcept>
#include <string>

namespace RelayCore {

// The error of the remote transports: the far side's failure message, a missing answer, or a
// request made without a connection.
class TunnelError : public std::runtime_error {
public:
    enum class Kind { remote, noResponse, notStarted };

    static TunnelError remote(std::string message) {
        return TunnelError(Kind::remote, std::move(message));
    }
    static TunnelError noResponse() { return TunnelError(Kind::noResponse, "no response"); }
    static TunnelError notStarted() { return TunnelError(Kind::notStarted, "not started"); }

    Kind kind() const { return kind_; }
    // The user-facing text: the far side's message for `remote`.
    std::string errorDescription() const { return what(); }

    friend bool operator==(const TunnelError& lhs, const TunnelError& rhs) {
        return lhs.kind_ == rhs.kind_ &&
               (lhs.kind_ != Kind::remote || std::string(lhs.what()) == rhs.what());
    }

private:
    TunnelError(Kind kind, std::string description)
        : std::runtime_error(std::move(description)), kind_(kind) {}

    Kind kind_;
};

} // namespace RelayCore
