#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace Platform::HostInfo {

// The computer's name as people know it: the pretty host name of `machineInfo`
// (PRETTY_HOSTNAME, as hostnamectl keeps it), else the host name; none when neither is set.
std::optional<std::string>
localizedName(const std::filesystem::path& machineInfo = "/etc/machine-info");

// The user's desktop folder: XDG_DESKTOP_DIR of the user-dirs file under XDG_CONFIG_HOME
// (what `xdg-user-dir DESKTOP` answers), else ~/Desktop.
std::filesystem::path desktopDirectory();

} // namespace Platform::HostInfo
