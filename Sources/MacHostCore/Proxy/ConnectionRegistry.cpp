/*
 * Keeps the connections of one run in a map from address to weak pointer, under one mutex. At the
 * cap, admit() marks the connection with the smallest idleSince as evicted and asks it to close
 * only after the lock is released. remove() takes that connection back out of the evicting_ count.
 */
#include "MacHostCore/Proxy/ConnectionRegistry.hpp"

#include "MacHostCore/Proxy/ClientConnection.hpp"

#include <limits>

namespace MacHostCore {

bool ConnectionRegistry::admit(const std::shared_ptr<ClientConnection>& connection) {
    std::shared_ptr<ClientConnection> victim;
    {
        const std::lock_guard lock(mutex_);
        // Connections already asked to close do not count. With capacity 2 and two entries, one of
        // them evicting, 2 - 1 = 1 is below the cap, so the new connection is admitted without
        // another eviction.
        if (connections_.size() - evicting_ >= capacity_) {
            auto oldest = std::numeric_limits<ClientConnection::IdleTicks>::max();
            for (const auto& [key, weak] : connections_) {
                const auto since = key->idleSince();
                if (since < oldest) {
                    // A connection whose last owner is gone, but which has not removed itself yet,
                    // cannot be picked.
                    if (auto candidate = weak.lock()) {
                        oldest = since;
                        victim = std::move(candidate);
                    }
                }
            }
            if (!victim) {
                return false;
            }
            // Counted as gone from now on, so that the next admission picks another one.
            victim->markEvicted();
            ++evicting_;
        }
        connections_.emplace(connection.get(), connection);
    }
    if (victim) {
        // Runs outside the lock; it only posts to the victim's own loop.
        victim->evictWhenIdle();
    }
    return true;
}

void ConnectionRegistry::remove(const ClientConnection& connection) {
    const std::lock_guard lock(mutex_);
    // Only a listed connection that was evicted lowers the count, so removing the same connection
    // a second time changes nothing.
    if (connections_.erase(&connection) != 0 && connection.evicted()) {
        --evicting_;
    }
}

} // namespace MacHostCore
