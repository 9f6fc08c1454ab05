/*
 * Derives rates from the raw counts the model server reports, and stores those counts in JSON
 * under fixed keys that decode requires.
 */
#include "Shared/Chat/GenerationStats.hpp"

namespace Shared {

double GenerationStats::tokensPerSecond() const {
    // A zero or negative duration gives 0 instead of a division by it; 120 tokens over
    // 2,000,000,000 ns give 60 tokens per second.
    if (evalDurationNanos <= 0) {
        return 0;
    }
    return static_cast<double>(evalCount) / (static_cast<double>(evalDurationNanos) / 1e9);
}

double GenerationStats::totalSeconds() const {
    return static_cast<double>(totalDurationNanos) / 1e9;
}

void GenerationStats::encode(Platform::JsonObjectWriter& object) const {
    object.encode("evalCount", evalCount);
    object.encode("evalDurationNanos", evalDurationNanos);
    object.encode("totalDurationNanos", totalDurationNanos);
}

GenerationStats GenerationStats::decode(const Platform::JsonObjectReader& object) {
    return GenerationStats{
        .evalCount = object.decode<std::int64_t>("evalCount"),
        .evalDurationNanos = object.decode<std::int64_t>("evalDurationNanos"),
        .totalDurationNanos = object.decode<std::int64_t>("totalDurationNanos"),
    };
}

} // namespace Shared
