#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace Shared {

// What a back end reports about one model.
struct ModelDetail {
    std::string name{};
    std::set<std::string> capabilities{};
    std::optional<std::string> family{};
    std::optional<std::string> parameterSize{};
    std::optional<std::string> quantization{};
    std::optional<std::int64_t> contextLength{};

    bool operator==(const ModelDetail&) const = default;
};

} // namespace Shared
