#pragma once

#include "Platform/UserDefaults.hpp"
#include "Support/TemporaryFolder.hpp"

#include <cstdlib>
#include <stdexcept>

namespace RelayCoreTests {

// The process's standard user defaults, moved to a directory of the process's own on first
// use, so that a test may change the settings it hands the host and the controller (relay
// override, the library's default relays, the relay access token) and what else lives under
// XDG_CONFIG_HOME without touching the user's. ZEMBLY_RELAY is cleared too, so that the
// "relayOverride" default decides. Call it before any thread of the test starts.
class IsolatedSettings {
public:
    static Platform::UserDefaults& standard() {
        static IsolatedSettings settings;
        return Platform::UserDefaults::standard();
    }

    IsolatedSettings(const IsolatedSettings&) = delete;
    IsolatedSettings& operator=(const IsolatedSettings&) = delete;

private:
    IsolatedSettings() {
        ::setenv("XDG_CONFIG_HOME", configHome_.path().c_str(), 1);
        ::unsetenv("ZEMBLY_RELAY");
        auto file = Platform::UserDefaults::standard().file();
        if (file.parent_path().parent_path() != configHome_.path()) {
            throw std::logic_error("the standard defaults were in use before they were isolated: " +
                                   file.string());
        }
    }

    PlatformTests::TemporaryFolder configHome_;
};

} // namespace RelayCoreTests
