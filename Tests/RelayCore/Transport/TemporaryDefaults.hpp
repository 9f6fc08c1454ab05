#pragma once

#include "Platform/UserDefaults.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>

// User defaults in a directory of the test's own, removed afterwards.
class TemporaryDefaults {
public:
    TemporaryDefaults()
        : directory_([] {
              std::string pattern =
                  (std::filesystem::temp_directory_path() / "relaycore-XXXXXX").string();
              return std::filesystem::path(::mkdtemp(pattern.data()));
          }()),
          defaults_(directory_ / "defaults.json") {}
    ~TemporaryDefaults() { std::filesystem::remove_all(directory_); }

    Platform::UserDefaults& operator*() { return defaults_; }
    Platform::UserDefaults* operator->() { return &defaults_; }

private:
    std::filesystem::path directory_;
    Platform::UserDefaults defaults_;
};
