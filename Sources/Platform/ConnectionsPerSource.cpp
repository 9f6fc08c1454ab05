/*
 * Counts connections in one Counts shared by the counter and every Place it hands out, so a Place
 * may outlive its counter. tryTake checks both caps and updates both counts under Counts' lock. A
 * Place gives its count back through giveBack when it is released, moved over or destroyed.
 */
#include "Platform/ConnectionsPerSource.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace Platform {

struct ConnectionsPerSource::Counts {
    std::mutex lock;
    std::size_t capInAll;
    std::size_t capPerSource;
    std::size_t total = 0;
    // Only sources that hold places have entries; an entry whose count reaches zero is erased.
    std::map<asio::ip::address_v6::bytes_type, std::size_t> bySource;

    void giveBack(const asio::ip::address_v6::bytes_type& source) {
        std::lock_guard guard(lock);
        if (auto entry = bySource.find(source); entry != bySource.end() && --entry->second == 0) {
            bySource.erase(entry);
        }
        --total;
    }
};

ConnectionsPerSource::Place::Place(std::shared_ptr<Counts> counts,
                                   asio::ip::address_v6::bytes_type source)
    : counts_(std::move(counts)), source_(source) {
}

ConnectionsPerSource::Place& ConnectionsPerSource::Place::operator=(Place&& other) noexcept {
    if (this != &other) {
        release();
        counts_ = std::move(other.counts_);
        source_ = other.source_;
    }
    return *this;
}

ConnectionsPerSource::Place::~Place() {
    release();
}

void ConnectionsPerSource::Place::release() noexcept {
    // Moving counts_ out leaves it null, so a released or moved-from Place gives nothing back
    // again.
    if (auto counts = std::move(counts_)) {
        counts->giveBack(source_);
    }
}

ConnectionsPerSource::Source ConnectionsPerSource::sourceOf(const asio::ip::address& address) {
    if (address.is_v4()) {
        return asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4()).to_bytes();
    }
    auto bytes = address.to_v6().to_bytes();
    if (!address.to_v6().is_v4_mapped()) {
        // Keeps only the /64 prefix, so 2001:db8:1:2::5 and 2001:db8:1:2::9 count as one source.
        std::fill(bytes.begin() + 8, bytes.end(), 0);
    }
    return bytes;
}

ConnectionsPerSource::ConnectionsPerSource(std::size_t capInAll, std::size_t capPerSource)
    : counts_(std::make_shared<Counts>()) {
    counts_->capInAll = capInAll;
    counts_->capPerSource = capPerSource;
}

std::optional<ConnectionsPerSource::Place>
ConnectionsPerSource::tryTake(const asio::ip::address& source) {
    const auto key = sourceOf(source);
    std::lock_guard guard(counts_->lock);
    if (counts_->total >= counts_->capInAll) {
        return std::nullopt;
    }
    auto& fromSource = counts_->bySource[key];
    if (fromSource >= counts_->capPerSource) {
        // With a per-source cap of zero, the entry that operator[] just made stays at zero;
        // erasing it keeps empty entries out of the map.
        if (fromSource == 0) {
            counts_->bySource.erase(key);
        }
        return std::nullopt;
    }
    ++fromSource;
    ++counts_->total;
    return Place(counts_, key);
}

std::size_t ConnectionsPerSource::total() const {
    std::lock_guard guard(counts_->lock);
    return counts_->total;
}

} // namespace Platform
