/*
 * Keeps the bucket's level as a double, so fractions of a token carry over between calls. Each
 * allow() takes the lock, refills for the time since the previous call, and spends a token only
 * when a whole one is there.
 */
#include "MacHostCore/Proxy/RateLimiter.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace MacHostCore {

namespace {

double seconds(MonotonicClock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

std::int64_t checkedCapacity(std::int64_t capacity) {
    if (capacity < 1) {
        throw std::invalid_argument("rate limit capacity must be at least 1, got " +
                                    std::to_string(capacity));
    }
    return capacity;
}

} // namespace

// capacity_ is declared before tokens_, so the bucket starts full.
RateLimiter::RateLimiter(std::int64_t capacity, MonotonicClock::duration refillInterval)
    : capacity_(static_cast<double>(checkedCapacity(capacity))), refillInterval_(refillInterval),
      tokens_(capacity_) {
}

bool RateLimiter::allow(MonotonicClock::time_point now) {
    std::lock_guard guard(lock_);
    refill(now);
    if (tokens_ >= 1) {
        tokens_ -= 1;
        return true;
    }
    return false;
}

void RateLimiter::refill(MonotonicClock::time_point now) {
    // The first call has no earlier instant and refills nothing.
    if (lastRefill_) {
        double elapsed = seconds(now - *lastRefill_);
        if (!(elapsed >= 0)) {
            elapsed = 0; // an older instant, read before another thread's newer one
        }
        const double interval = seconds(refillInterval_);
        // A zero interval refills at an unbounded rate; elapsed 0 then gives NaN, which fills too.
        const double rate =
            interval != 0 ? capacity_ / interval : std::numeric_limits<double>::infinity();
        // With capacity 10 and a 60 s interval the rate is 1/6 a second: 2 tokens plus 3 s give
        // 2.5, and the level never exceeds 10.
        const double level = tokens_ + elapsed * rate;
        tokens_ = level < capacity_ ? level : capacity_;
    }
    lastRefill_ = now;
}

} // namespace MacHostCore
