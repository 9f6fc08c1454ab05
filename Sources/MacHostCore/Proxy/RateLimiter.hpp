#pragma once

#include "MacHostCore/Proxy/MonotonicClock.hpp"

#include <cstdint>
#include <mutex>
#include <optional>

namespace MacHostCore {

// A token bucket shared by every connection that uses one key: holds up to `capacity` tokens
// and refills continuously, a full bucket's worth per `refillInterval`. Thread-safe.
class RateLimiter {
public:
    // Starts full. Throws std::invalid_argument when `capacity` is below 1.
    RateLimiter(std::int64_t capacity, MonotonicClock::duration refillInterval);

    // Refills up to `now`, then takes one whole token if there is one.
    bool allow(MonotonicClock::time_point now);

private:
    void refill(MonotonicClock::time_point now);

    const double capacity_;
    const MonotonicClock::duration refillInterval_;
    std::mutex lock_;
    double tokens_;
    std::optional<MonotonicClock::time_point> lastRefill_;
};

} // namespace MacHostCore
