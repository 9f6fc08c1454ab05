#pragma once

#include "P2P/Internal.hpp"
#include "Platform/ConnectionsPerSource.hpp"

#include <asio/ip/address.hpp>

#include <chrono>
#include <cstddef>
#include <map>

namespace P2P {

// How often each source (an IPv4 address or an IPv6 /64) may have a packet judged: a token
// bucket per source. A bucket that has filled up again is forgotten, now and then as new
// sources come, so the table shrinks once a flood is over. At most `maxSources` buckets are
// kept; when that many sources are busy at once, all of them start afresh rather than any
// newcomer being turned away for want of room. Runs on one thread.
class SourceRateLimit {
public:
    using Clock = std::chrono::steady_clock;

    struct Rate {
        double perSecond;
        double burst;
    };

    SourceRateLimit(Rate rate, std::size_t maxSources) : rate_(rate), maxSources_(maxSources) {}

    // Takes one token of the source's bucket; false when it is empty.
    bool allow(const asio::ip::address& source, Clock::time_point now);

private:
    struct Bucket {
        double tokens;
        Clock::time_point updated;
    };

    static constexpr std::chrono::seconds forgetEvery{10};

    void refill(Bucket& bucket, Clock::time_point now) const;
    void forgetFullBuckets(Clock::time_point now);

    Rate rate_;
    std::size_t maxSources_;
    Clock::time_point lastForgotten_{};
    // Ordered, not hashed: the sources are chosen by whoever sends.
    std::map<Platform::ConnectionsPerSource::Source, Bucket> buckets_;
};

} // namespace P2P
