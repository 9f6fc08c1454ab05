#pragma once

#include <chrono>
#include <compare>

namespace Platform {

// A point in time as seconds (with fraction) since 2001-01-01T00:00:00Z, the form JSON carries.
class Date {
public:
    constexpr Date() = default;
    constexpr explicit Date(double secondsSinceReferenceDate)
        : secondsSinceReferenceDate_(secondsSinceReferenceDate) {}

    static Date now();
    static Date from(std::chrono::system_clock::time_point timePoint);

    constexpr double secondsSinceReferenceDate() const noexcept {
        return secondsSinceReferenceDate_;
    }
    // Clamped to what the system clock can hold.
    std::chrono::system_clock::time_point timePoint() const;

    constexpr auto operator<=>(const Date&) const = default;

private:
    double secondsSinceReferenceDate_ = 0;
};

} // namespace Platform
