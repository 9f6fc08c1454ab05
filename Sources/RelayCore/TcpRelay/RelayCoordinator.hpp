#pragma once

#include "Platform/ConnectionsPerSource.hpp"
#include "RelayCore/TcpRelay/RelayLimits.hpp"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace RelayCore {

class RelayConnectionHandler;

// The table of connections that have announced a token and wait for their partner, and what all
// connections together may hold.
class RelayCoordinator {
public:
    explicit RelayCoordinator(const RelayLimits& limits);

    // Takes the connection waiting under `token` out of the table and returns it; when none
    // waits, puts `handler` there and returns null.
    std::shared_ptr<RelayConnectionHandler>
    claimPartnerOrWait(const std::string& token,
                       const std::shared_ptr<RelayConnectionHandler>& handler);

    // Removes the entry under `token` if it holds `handler`: a handler waits only under its own
    // token, so no other entry is looked at. False when `handler` was not waiting (it has been
    // claimed by a partner, or never waited).
    bool cancelIfWaiting(const std::string& token, const RelayConnectionHandler& handler);

    std::size_t waitingCount() const;

    // A connection's places: among all connections, kept until it closes, and among the
    // unpaired ones, kept until it pairs.
    struct Places {
        Platform::ConnectionsPerSource::Place connection;
        Platform::ConnectionsPerSource::Place unpaired;
    };
    // Places for one more connection from `source`; none when that source or all of them
    // together hold as many connections, or as many unpaired ones, as allowed.
    std::optional<Places> admit(const asio::ip::address& source);

    // Counts `count` more bytes kept for absent partners; false, counting nothing, when that
    // would pass the bound for all connections together.
    bool holdPendingBytes(std::size_t count);
    void releasePendingBytes(std::size_t count);

    // Changes one connection's share of the bytes queued for slow partners in all from `before`
    // to `now`.
    void recountQueuedBytes(std::size_t before, std::size_t now);
    // Whether all connections together queue fewer bytes than allowed.
    bool hasRoomToQueue() const;

private:
    mutable std::mutex lock_;
    std::unordered_map<std::string, std::weak_ptr<RelayConnectionHandler>> waiting_;
    Platform::ConnectionsPerSource connections_;
    Platform::ConnectionsPerSource unpaired_;
    const std::size_t maxPendingBytesInAll_;
    std::size_t pendingBytesInAll_ = 0;
    const std::size_t maxQueuedBytesInAll_;
    std::size_t queuedBytesInAll_ = 0;
};

} // namespace RelayCore
