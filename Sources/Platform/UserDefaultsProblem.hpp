#pragma once

#include <filesystem>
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

} // namespace Platform
