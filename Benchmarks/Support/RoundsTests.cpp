/*
 * Checks turnOrder: two participants alternate who goes first, every round is an order of all
 * participants, and with three or more no one always follows the same participant.
 */
#include "Rounds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

using Order = std::vector<std::size_t>;

TEST(RoundsTests, TwoBuildsTakeTurnsGoingFirst) {
    std::vector<std::size_t> first;
    for (std::size_t round = 0; round < 6; ++round) {
        first.push_back(Benchmarks::turnOrder(2, round).front());
    }
    // Rounds 0 to 5 begin with 0, then 1 (reversed), 1 (shifted by one), 0 (shifted and reversed),
    // 0 (shifted by two, which wraps back), and 1.
    EXPECT_EQ(first, (std::vector<std::size_t>{0, 1, 1, 0, 0, 1}));
}

TEST(RoundsTests, EveryRoundIsAnOrderOfAllAndNoOneAlwaysFollowsTheSameOne) {
    for (const std::size_t count : {1, 3, 5}) {
        // Who came right before each participant, over a few rounds.
        std::vector<std::set<std::size_t>> predecessors(count);
        for (std::size_t round = 0; round < 4; ++round) {
            auto order = Benchmarks::turnOrder(count, round);
            for (std::size_t turn = 1; turn < order.size(); ++turn) {
                predecessors[order[turn]].insert(order[turn - 1]);
            }
            // Sorting the order and comparing it with 0 to count-1 proves the round holds each
            // participant exactly once.
            std::sort(order.begin(), order.end());
            Order everyone(count);
            for (std::size_t index = 0; index < count; ++index) {
                everyone[index] = index;
            }
            EXPECT_EQ(order, everyone) << count << " participants, round " << round;
        }
        // count > 2 skips the single participant, who never has a predecessor.
        for (std::size_t participant = 0; count > 2 && participant < count; ++participant) {
            EXPECT_GE(predecessors[participant].size(), 2u)
                << "participant " << participant << " of " << count;
        }
    }
    // Three participants meet in every order once in six rounds.
    std::set<Order> orders;
    for (std::size_t round = 0; round < 6; ++round) {
        orders.insert(Benchmarks::turnOrder(3, round));
    }
    // The six rounds give 0 1 2, 2 1 0, 1 2 0, 0 2 1, 2 0 1 and 1 0 2, which are all six possible
    // orders.
    EXPECT_EQ(orders.size(), 6u);
}

} // namespace
