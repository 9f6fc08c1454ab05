/*
 * Limits packets per source with one token bucket per address group, refilled lazily on each
 * allow() and swept of full buckets only as new sources arrive.
 */
#include "P2P/Quic/SourceRateLimit.hpp"

#include <algorithm>
#include <iterator>

namespace P2P {

bool SourceRateLimit::allow(const asio::ip::address& source, Clock::time_point now) {
    auto key = Platform::ConnectionsPerSource::sourceOf(source);
    auto found = buckets_.find(key);
    if (found == buckets_.end()) {
        // The sweep runs only when a new source needs a bucket, and then only if the table is full
        // or ten seconds have passed since the last sweep.
        if (buckets_.size() >= maxSources_ || now - lastForgotten_ >= forgetEvery) {
            forgetFullBuckets(now);
        }
        if (buckets_.size() >= maxSources_) {
            buckets_.clear();
        }
        found = buckets_.emplace(key, Bucket{rate_.burst, now}).first;
    }
    auto& bucket = found->second;
    refill(bucket, now);
    if (bucket.tokens < 1) {
        return false;
    }
    bucket.tokens -= 1;
    return true;
}

void SourceRateLimit::refill(Bucket& bucket, Clock::time_point now) const {
    std::chrono::duration<double> elapsed = now - bucket.updated;
    // Tokens grow by elapsed seconds times the rate, capped at burst: with 2 per second and burst
    // 5, an empty bucket holds 3 after 1.5 seconds.
    bucket.tokens = std::min(rate_.burst, bucket.tokens + elapsed.count() * rate_.perSecond);
    bucket.updated = now;
}

void SourceRateLimit::forgetFullBuckets(Clock::time_point now) {
    // A full bucket says nothing a new one would not.
    for (auto entry = buckets_.begin(); entry != buckets_.end();) {
        refill(entry->second, now);
        entry = entry->second.tokens >= rate_.burst ? buckets_.erase(entry) : std::next(entry);
    }
    lastForgotten_ = now;
}

} // namespace P2P
