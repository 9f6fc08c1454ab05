#pragma once

#include "Platform/UserDefaults.hpp"
#include "Support/TemporaryFolder.hpp"

namespace PlatformTests {

// User defaults in a folder of the test's own, removed afterwards: settings to pass in where
// the program would pass its own.
class TemporaryDefaults {
public:
    TemporaryDefaults() : defaults_(folder_.path() / "defaults.json") {}

    Platform::UserDefaults& operator*() { return defaults_; }
    Platform::UserDefaults* operator->() { return &defaults_; }

private:
    TemporaryFolder folder_;
    Platform::UserDefaults defaults_;
};

} // namespace PlatformTests
