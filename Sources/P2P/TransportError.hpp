#pragma once

#include <stdexcept>
#include <string>

namespace P2P {

// Every failure of the peer-to-peer transport: a kind to branch on and a message for people.
class TransportError : public std::runtime_error {
public:
    enum class Kind {
        invalidKey,
        invalidAddress,
        invalidTicket,
        invalidRelayUrl,
        bindFailed,
        noPath,
        handshakeFailed,
        peerIdMismatch,
        protocolMismatch,
        accessRefused,
        timedOut,
        connectionClosed,
        connectionLost,
        endpointClosed,
        streamReset,
        readLimitExceeded,
        streamLimit,
    };

    TransportError(Kind kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}

    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

} // namespace P2P
