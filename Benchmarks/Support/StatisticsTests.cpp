/*
 * Checks the statistics helpers against hand-traced percentiles, against refusal of empty or
 * out-of-range input, and against ratios paired by round along with their printed form.
 */
#include "Statistics.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

struct PercentileCase {
    std::vector<double> values;
    double fraction;
    double expected;
};

TEST(StatisticsTests, PercentilesInterpolateBetweenRanks) {
    // Two traced cases: 10, 20, 30, 40 at 0.25 has rank 0.75, so the result is 10 + 0.75 × 10 =
    // 17.5. The unsorted four sort to 0.16, 0.69, 0.9, 1.44; rank 1.5 gives 0.69 + 0.5 × 0.21 =
    // 0.795.
    const std::vector<PercentileCase> cases{
        {{7}, 0.5, 7},
        {{3, 1, 2}, 0.5, 2},      // odd count: the middle value, whatever the order
        {{4, 1, 3, 2}, 0.5, 2.5}, // even count: the mean of the two middle values
        {{10, 20}, 0.5, 15},
        {{0.16, 1.44, 0.69, 0.9}, 0.5, 0.795},
        {{1, 2, 3, 4, 5}, 0.0, 1},
        {{1, 2, 3, 4, 5}, 1.0, 5},
        {{1, 2, 3, 4, 5}, 0.9, 4.6},
        {{10, 20, 30, 40}, 0.25, 17.5},
        {{5, 5, 5, 5}, 0.99, 5},
    };
    for (const auto& testCase : cases) {
        // EXPECT_DOUBLE_EQ allows a few units in the last place, which interpolated results such
        // as 0.795 need.
        EXPECT_DOUBLE_EQ(Benchmarks::percentile(testCase.values, testCase.fraction),
                         testCase.expected)
            << "fraction " << testCase.fraction << " of " << testCase.values.size() << " values";
    }
    // Sorted, the values are 1, 2, 3, 7, 8, 9, and the median is the mean of 3 and 7.
    EXPECT_DOUBLE_EQ(Benchmarks::median({9, 1, 8, 2, 7, 3}), 5);
}

TEST(StatisticsTests, RefusesWhatHasNoPercentile) {
    EXPECT_THROW(Benchmarks::median({}), std::invalid_argument);
    EXPECT_THROW(Benchmarks::percentile({1, 2}, 1.5), std::invalid_argument);
    EXPECT_THROW(Benchmarks::percentile({1, 2}, -0.1), std::invalid_argument);
}

TEST(StatisticsTests, RatiosPairValuesOfOneRound) {
    const std::vector<double> after{2, 3, 8};
    const std::vector<double> before{4, 3, 2};
    // 2/4, 3/3 and 8/2 are exact in binary, so plain equality holds here. Their median in the next
    // check is 1.
    EXPECT_EQ(Benchmarks::ratios(after, before), (std::vector<double>{0.5, 1, 4}));
    EXPECT_EQ(Benchmarks::withMedian(Benchmarks::ratios(after, before), 2),
              "0.50 1.00 4.00  median 1.00");
    EXPECT_THROW(Benchmarks::ratios(after, std::vector<double>{1}), std::invalid_argument);
}

} // namespace
