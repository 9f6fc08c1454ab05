#pragma once

#include "Platform/UserDefaultsProblem.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string_view>

namespace Platform {

// The settings file on disk: read without ever losing what it held, written atomically.
namespace UserDefaultsFile {

// Deeper nesting is no settings of ours, and copying or writing it would cost stack in
// proportion.
inline constexpr int maximumDepth = 32;

// The settings in `text`: a JSON object nested at most maximumDepth deep; none otherwise.
std::optional<nlohmann::json> parse(std::string_view text);

struct Loaded {
    nlohmann::json values = nlohmann::json::object();
    std::optional<UserDefaultsProblem> problem;
};

// Reads the settings at `file`. A file that holds none is moved aside next to it, under a name
// that says so and when (defaults.json.unreadable-2025-03-04-153012); an empty or missing file
// holds no values and no problem. Never throws.
Loaded load(const std::filesystem::path& file);

// Replaces `file` with `values`: written to a temporary file in the same folder, flushed to
// disk and renamed over it, so that a crash leaves the old file or the new one, never a part.
// Throws std::system_error, leaving the previous file in place, when that fails.
void save(const std::filesystem::path& file, const nlohmann::json& values);

} // namespace UserDefaultsFile
} // namespace Platform
