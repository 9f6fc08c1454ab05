#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace Platform {

// What was wrong with the settings file when it was read; the values then start empty.
struct UserDefaultsProblem {
    enum class Kind {
        // The file held no settings that could be read. It was kept, moved aside to `keptAs`
        // next to where it was, and a new file takes its place.
        unreadable,
        // The path can be neither read nor replaced (`error` says why; a folder gives EISDIR).
        // It is left as it is and the values live in this process's memory only.
        notStorable,
    };

    Kind kind;
    std::filesystem::path keptAs;
    std::error_code error;

    friend bool operator==(const UserDefaultsProblem&, const UserDefaultsProblem&) = default;
};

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
