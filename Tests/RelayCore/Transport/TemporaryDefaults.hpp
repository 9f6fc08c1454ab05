#pragma once

#include "Platform/UserDefaults.hpp"
#include "Support/TemporaryFolder.hpp"

// User defaults in a folder of the test's own, removed afterwards.
class TemporaryDefaults {
public:
    TemporaryDefaults() : defaults_(folder_.path() / "defaults.json") {}

    Platform::UserDefaults& operator*() { return defaults_; }
    Platform::UserDefaults* operator->() { return &defaults_; }

private:
    PlatformTests::TemporaryFolder folder_;
    Platform::UserDefaults defaults_;
};
