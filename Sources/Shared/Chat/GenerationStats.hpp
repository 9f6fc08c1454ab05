#pragma once

#include "Platform/JsonCoding.hpp"

#include <cstdint>

namespace Shared {

// Statistics of one generated answer, as the model server reports them.
struct GenerationStats {
    std::int64_t evalCount = 0;          // tokens evaluated for the answer
    std::int64_t evalDurationNanos = 0;  // time spent on them
    std::int64_t totalDurationNanos = 0; // total time of the request

    // 0 when no evaluation time was measured.
    double tokensPerSecond() const;
    double totalSeconds() const;

    void encode(Platform::JsonObjectWriter& object) const;
    static GenerationStats decode(const Platform::JsonObjectReader& object);

    bool operator==(const GenerationStats&) const = default;
};

} // namespace Shared
