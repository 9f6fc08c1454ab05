/*
 * Summarises benchmark samples: linearly interpolated percentiles, with median built on them;
 * per-round ratios of paired samples; and a line of values followed by their median.
 */
#include "Statistics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace Benchmarks {

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        throw std::invalid_argument("a percentile of no values");
    }
    // Written as a negation so that a NaN fraction, for which every comparison is false, is
    // refused too.
    if (!(fraction >= 0.0 && fraction <= 1.0)) {
        throw std::invalid_argument("a percentile outside 0 to 1");
    }
    std::sort(values.begin(), values.end());
    // For 1 to 5 at 0.9 the rank is 3.6: below is 3, above is 4 and the weight is 0.6, giving 4 +
    // 0.6 × 1 = 4.6.
    const double rank = fraction * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(rank));
    // The min keeps above in range at fraction 1, where the rank is the last index and the weight
    // is 0.
    const auto above = std::min(below + 1, values.size() - 1);
    const double weight = rank - static_cast<double>(below);
    return values[below] + weight * (values[above] - values[below]);
}

double median(std::vector<double> values) {
    return percentile(std::move(values), 0.5);
}

std::vector<double> ratios(std::span<const double> after, std::span<const double> before) {
    if (after.size() != before.size()) {
        throw std::invalid_argument("ratios of unpaired values");
    }
    std::vector<double> result;
    for (std::size_t index = 0; index < after.size(); ++index) {
        result.push_back(after[index] / before[index]);
    }
    return result;
}

std::string withMedian(std::span<const double> values, int decimals) {
    std::string text;
    char number[32];
    for (const double value : values) {
        std::snprintf(number, sizeof number, "%.*f ", decimals, value);
        text += number;
    }
    // Each value ends with a space, so two spaces come before "median". An empty span makes median
    // throw.
    std::snprintf(number, sizeof number, " median %.*f", decimals,
                  median({values.begin(), values.end()}));
    return text + number;
}

} // namespace Benchmarks
