/*
 * Checks that raiseDescriptorLimit lifts the soft descriptor limit to the hard limit and returns
 * it, and that a second call returns the same value.
 */
#include "Platform/DescriptorLimit.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

TEST(DescriptorLimitTests, RaisesTheSoftLimitToTheHardLimit) {
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    // Lowering the soft limit to 256 and seeing it rise needs a finite hard limit well above that.
    if (original.rlim_max == RLIM_INFINITY || original.rlim_max < 512) {
        GTEST_SKIP() << "needs a finite hard limit above 512";
    }
    rlimit lowered = original;
    lowered.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    const auto raised = Platform::raiseDescriptorLimit();
    const auto again = Platform::raiseDescriptorLimit();

    // The limit is read and then restored before the checks, so later tests run under the original
    // limit.
    rlimit now{};
    ::getrlimit(RLIMIT_NOFILE, &now);
    ::setrlimit(RLIMIT_NOFILE, &original);
    EXPECT_EQ(raised, original.rlim_max);
    EXPECT_EQ(now.rlim_cur, original.rlim_max);
    EXPECT_EQ(again, original.rlim_max) << "already at the hard limit";
}

} // namespace
