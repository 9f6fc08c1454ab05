#pragma once

#include <span>
#include <string>
#include <vector>

namespace Benchmarks {

// The value below which `fraction` (0 to 1) of `values` lie, interpolated linearly between the
// two nearest ranks, so that percentile(values, 0.5) is the true median. Throws
// std::invalid_argument when there are no values or the fraction is outside 0 to 1.
double percentile(std::vector<double> values, double fraction);

// The middle value, or the mean of the two middle values of an even count.
double median(std::vector<double> values);

// The ratio of each value to its partner measured in the same round: after[i] / before[i].
std::vector<double> ratios(std::span<const double> after, std::span<const double> before);

// Every value in order, then their median: "0.98 1.02 1.01  median 1.01".
std::string withMedian(std::span<const double> values, int decimals);

} // namespace Benchmarks
