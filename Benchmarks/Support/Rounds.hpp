#pragma once

#include <cstddef>
#include <vector>

namespace Benchmarks {

// The order in which `count` participants take their turns in round `round`: odd rounds run the
// order of the round before backwards, and every second round begins with the next participant.
// So of any two, now one goes first and now the other, and no one always follows the same one
// (a participant measured right after another may fare better or worse for it).
std::vector<std::size_t> turnOrder(std::size_t count, std::size_t round);

// ZEMBLY_BENCH_RUNS when set (at least 1), else `fallback`.
std::size_t roundsFromEnvironment(std::size_t fallback);

} // namespace Benchmarks
