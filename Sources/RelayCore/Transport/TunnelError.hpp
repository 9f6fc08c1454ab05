#pragma once

#include <stdexcept>
#include <string>

namespace RelayCore {

// The error of the peer-to-peer and sealed-tunnel transports; its description reaches the user.
class TunnelError : public std::exception {
public:
    enum class Kind { remote, noResponse, notStarted };

    static TunnelError remote(std::string message) { return {Kind::remote, std::move(message)}; }
    static TunnelError noResponse() { return {Kind::noResponse, {}}; }
    static TunnelError notStarted() { return {Kind::notStarted, {}}; }

    Kind kind() const noexcept { return kind_; }
    // The far side's message of a remote error; empty otherwise.
    const std::string& message() const noexcept { return message_; }
    std::string errorDescription() const;
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const TunnelError& other) const {
        return kind_ == other.kind_ && message_ == other.message_;
    }

private:
    TunnelError(Kind kind, std::string message);

    Kind kind_;
    std::string message_;
    std::string description_;
};

// The error as a failure chunk names it: its case with the payload, as in remote("busy") or
// noResponse. errorDescription() is the text the user sees.
std::string textualDescription(const TunnelError& error);

} // namespace RelayCore
