/*
 * Reads CLOCK_BOOTTIME as seconds plus nanoseconds into a nanosecond time point.
 */
#include "MacHostCore/Proxy/MonotonicClock.hpp"

#include <time.h>

namespace MacHostCore {

MonotonicClock::time_point MonotonicClock::now() noexcept {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

} // namespace MacHostCore
