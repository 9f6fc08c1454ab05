/*
 * Produces benchmark turn orders, rotated by one participant every second round and reversed in
 * odd rounds, and reads the round count from the environment.
 */
#include "Rounds.hpp"

#include <algorithm>
#include <cstdlib>

namespace Benchmarks {

std::vector<std::size_t> turnOrder(std::size_t count, std::size_t round) {
    std::vector<std::size_t> order;
    for (std::size_t turn = 0; turn < count; ++turn) {
        // Three participants in round 3: a shift of 1 gives 1, 2, 0, which is reversed to 0, 2, 1.
        order.push_back((turn + round / 2) % count);
    }
    if (round % 2 == 1) {
        std::reverse(order.begin(), order.end());
    }
    return order;
}

std::size_t roundsFromEnvironment(std::size_t fallback) {
    const char* runs = std::getenv("ZEMBLY_BENCH_RUNS");
    return runs != nullptr ? static_cast<std::size_t>(std::max(1, std::atoi(runs))) : fallback;
}

} // namespace Benchmarks
