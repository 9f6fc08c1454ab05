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
        // No relay and no direct address can carry datagrams to the peer.
        noPath,
        // The peer's relay carries datagrams, yet neither it nor a direct address brought
        // an answer: an address from before the peer's key changed, or the peer is offline.
        peerNotFound,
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
