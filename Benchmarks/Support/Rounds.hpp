#pragma once

#include <cstddef>
#include <vector>

namespace Benchmarks {

// The order in which `count` participants take their turns in round `round`: each round begins
// with the next one, so that of any two, now one goes first and now the other.
std::vector<std::size_t> turnOrder(std::size_t count, std::size_t round);

// ZEMBLY_BENCH_RUNS when set (at least 1), else `fallback`.
std::size_t roundsFromEnvironment(std::size_t fallback);

} // namespace Benchmarks
