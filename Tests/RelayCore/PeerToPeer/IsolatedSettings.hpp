#pragma once

#include "Platform/UserDefaults.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace RelayCoreTests {

// The process's standard user defaults, moved to a directory of the process's own on first
// use, so that a test may change what the host reads there (relay override, the library's
// default relays, the relay access token) without touching the user's settings. ZEMBLY_RELAY
// is cleared too, so that the "relayOverride" default decides. Call it before any thread of
// the test starts.
class IsolatedSettings {
public:
    static Platform::UserDefaults& standard() {
        static IsolatedSettings settings;
        return Platform::UserDefaults::standard();
    }

    IsolatedSettings(const IsolatedSettings&) = delete;
    IsolatedSettings& operator=(const IsolatedSettings&) = delete;

private:
    IsolatedSettings()
        : directory_([] {
              std::string pattern =
                  (std::filesystem::temp_directory_path() / "settings-XXXXXX").string();
              if (::mkdtemp(pattern.data()) == nullptr) {
                  throw std::runtime_error("cannot make a settings directory");
              }
              return std::filesystem::path(pattern);
          }()) {
        ::setenv("XDG_CONFIG_HOME", directory_.c_str(), 1);
        ::unsetenv("ZEMBLY_RELAY");
        auto file = Platform::UserDefaults::standard().file();
        if (file.parent_path().parent_path() != directory_) {
            throw std::logic_error("the standard defaults were in use before they were isolated: " +
                                   file.string());
        }
    }
    ~IsolatedSettings() { std::filesystem::remove_all(directory_); }

    std::filesystem::path directory_;
};

} // namespace RelayCoreTests
