/*
 * Answers two questions about the host from files and the environment. Its display name comes from
 * a shell-style assignment in a machine-info file, or else from gethostname. The desktop folder
 * comes from XDG_DESKTOP_DIR in the user-dirs file with $HOME expanded, or else is ~/Desktop.
 */
#include "Platform/HostInfo.hpp"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <unistd.h>

namespace Platform::HostInfo {
namespace {

std::filesystem::path homeDirectory() {
    const char* home = std::getenv("HOME");
    return home != nullptr && *home == '/' ? home : "/";
}

std::filesystem::path configDirectory() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome != nullptr && *configHome == '/') return configHome;
    return homeDirectory() / ".config";
}

// The value of KEY=VALUE in a shell-style assignment file: unquoted, "double-quoted" (with
// backslash escapes) or 'single-quoted'.
std::optional<std::string> assignment(const std::filesystem::path& file, std::string_view key) {
    std::ifstream input(file);
    std::string line;
    while (std::getline(input, line)) {
        const std::string_view text(line);
        // The key must start the line and be followed at once by '=', so a line
        // PRETTY_HOSTNAME_X=... does not match PRETTY_HOSTNAME.
        if (!text.starts_with(key) || text.size() <= key.size() || text[key.size()] != '=') continue;
        const std::string_view raw = text.substr(key.size() + 1);
        if (raw.empty() || (raw.front() != '"' && raw.front() != '\'')) return std::string(raw);
        const char quote = raw.front();
        std::string value;
        // Stops at the closing quote; with none, the rest of the line is taken. Inside double
        // quotes a backslash makes the next character literal, so \" gives ".
        for (std::size_t index = 1; index < raw.size() && raw[index] != quote; ++index) {
            if (quote == '"' && raw[index] == '\\' && index + 1 < raw.size()) ++index;
            value += raw[index];
        }
        return value;
    }
    return std::nullopt;
}

std::optional<std::string> hostName() {
    // The zeroed buffer and the length one short of it keep a terminating NUL even if the name is
    // cut.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
    return std::string(name);
}

} // namespace

std::optional<std::string> localizedName(const std::filesystem::path& machineInfo) {
    if (auto pretty = assignment(machineInfo, "PRETTY_HOSTNAME"); pretty && !pretty->empty())
        return pretty;
    return hostName();
}

std::filesystem::path desktopDirectory() {
    auto configured = assignment(configDirectory() / "user-dirs.dirs", "XDG_DESKTOP_DIR");
    if (configured) {
        constexpr std::string_view homePrefix = "$HOME";
        if (configured->starts_with(homePrefix)) {
            const std::string rest = configured->substr(homePrefix.size());
            // $HOME/Desktop leaves /Desktop, and relative_path strips the slash so the append does
            // not replace the home directory. A bare $HOME gives home itself, while $HOMEX is
            // refused.
            if (rest.empty() || rest.front() == '/')
                return homeDirectory() / std::filesystem::path(rest).relative_path();
        } else if (configured->starts_with('/')) {
            return *configured;
        }
    }
    return homeDirectory() / "Desktop";
}

} // namespace Platform::HostInfo
