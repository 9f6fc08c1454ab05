#pragma once

#include "Platform/JsonCoding.hpp"

#include <cstdint>
#include <optional>

namespace Shared {

// Optional sampling settings of one chat; every field is absent unless given.
struct ChatOptions {
    std::optional<double> temperature{};
    std::optional<std::int64_t> contextSize{};
    std::optional<std::int64_t> seed{};
    std::optional<std::int64_t> topK{};
    std::optional<double> topP{};
    std::optional<double> repeatPenalty{};
    std::optional<bool> think{};

    // Whether any sampling field (temperature through repeatPenalty) is set; think does not count.
    bool hasAny() const;

    void encode(Platform::JsonObjectWriter& object) const;
    static ChatOptions decode(const Platform::JsonObjectReader& object);

    bool operator==(const ChatOptions&) const = default;
};

} // namespace Shared
