/*
 * Keeps the relay's shared bookkeeping: a token table that hands a second arrival the connection
 * already waiting under the same token, two per-source admission tables (one for all connections,
 * one for unpaired ones), and two byte totals checked against fixed bounds. `lock_` guards the
 * token table and both byte totals. `admit` takes no lock of its own and goes only through the two
 * admission tables.
 */
#include "RelayCore/TcpRelay/RelayCoordinator.hpp"

#include <utility>

namespace RelayCore {

RelayCoordinator::RelayCoordinator(const RelayLimits& limits)
    : connections_(limits.maxConnections, limits.maxConnectionsPerSource),
      unpaired_(limits.maxUnpairedConnections, limits.maxUnpairedPerSource),
      maxPendingBytesInAll_(limits.maxPendingBytesInAll),
      maxQueuedBytesInAll_(limits.maxQueuedBytesInAll) {
}

std::shared_ptr<RelayConnectionHandler>
RelayCoordinator::claimPartnerOrWait(const std::string& token,
                                     const std::shared_ptr<RelayConnectionHandler>& handler) {
    std::lock_guard guard(lock_);
    // Entries hold weak pointers, so a waiter that has already gone is erased here and `handler`
    // takes its place instead of being paired with nothing.
    if (auto entry = waiting_.find(token); entry != waiting_.end()) {
        auto partner = entry->second.lock();
        waiting_.erase(entry);
        if (partner) {
            return partner;
        }
    }
    // The erase above leaves the key free, so emplace always inserts.
    waiting_.emplace(token, handler);
    return nullptr;
}

bool RelayCoordinator::cancelIfWaiting(const std::string& token,
                                       const RelayConnectionHandler& handler) {
    std::lock_guard guard(lock_);
    auto entry = waiting_.find(token);
    if (entry == waiting_.end()) {
        return false;
    }
    // A waiter that is gone is dropped too; one that is not `handler` waits on.
    const auto waiter = entry->second.lock();
    if (waiter && waiter.get() != &handler) {
        return false;
    }
    waiting_.erase(entry);
    return waiter != nullptr;
}

std::size_t RelayCoordinator::waitingCount() const {
    std::lock_guard guard(lock_);
    return waiting_.size();
}

std::optional<RelayCoordinator::Places> RelayCoordinator::admit(const asio::ip::address& source) {
    auto connection = connections_.tryTake(source);
    if (!connection) {
        return std::nullopt;
    }
    // When this fails, the place already taken from `connections_` goes out of scope with
    // `connection` on return.
    auto unpaired = unpaired_.tryTake(source);
    if (!unpaired) {
        return std::nullopt;
    }
    return Places{std::move(*connection), std::move(*unpaired)};
}

bool RelayCoordinator::holdPendingBytes(std::size_t count) {
    std::lock_guard guard(lock_);
    // Comparing with the room left rather than adding keeps `pendingBytesInAll_ + count` from
    // wrapping. For example, with a bound of 64 MiB, 63 MiB held and 2 MiB asked, the room is 1
    // MiB and the request is refused.
    if (count > maxPendingBytesInAll_ - pendingBytesInAll_) {
        return false;
    }
    pendingBytesInAll_ += count;
    return true;
}

void RelayCoordinator::releasePendingBytes(std::size_t count) {
    std::lock_guard guard(lock_);
    pendingBytesInAll_ -= count;
}

void RelayCoordinator::recountQueuedBytes(std::size_t before, std::size_t now) {
    std::lock_guard guard(lock_);
    queuedBytesInAll_ = queuedBytesInAll_ - before + now;
}

bool RelayCoordinator::hasRoomToQueue() const {
    std::lock_guard guard(lock_);
    return queuedBytesInAll_ < maxQueuedBytesInAll_;
}

} // namespace RelayCore
