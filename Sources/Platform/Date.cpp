/*
 * Converts between Date's double seconds since its reference date and the system clock. from
 * subtracts the reference, and timePoint adds it back after clamping to the clock's range.
 */
#include "Platform/Date.hpp"

#include <algorithm>

namespace Platform {

namespace {

using namespace std::chrono;

// 2001-01-01T00:00:00Z.
constexpr sys_seconds referenceDate = sys_days{year{2001} / January / 1};

} // namespace

Date Date::now() {
    return from(system_clock::now());
}

Date Date::from(system_clock::time_point timePoint) {
    return Date(duration<double>(timePoint - referenceDate).count());
}

system_clock::time_point Date::timePoint() const {
    // The clock's limits are worked out as seconds since the reference date, so the clamp compares
    // like with like.
    const double reference = duration<double>(referenceDate.time_since_epoch()).count();
    const double lowest =
        duration<double>(system_clock::time_point::min().time_since_epoch()).count() - reference;
    const double highest =
        duration<double>(system_clock::time_point::max().time_since_epoch()).count() - reference;
    // The bounds themselves round up in double arithmetic; stay a little inside them.
    const double seconds = std::clamp(secondsSinceReferenceDate_, lowest * 0.999, highest * 0.999);
    return referenceDate + duration_cast<system_clock::duration>(duration<double>(seconds));
}

} // namespace Platform
