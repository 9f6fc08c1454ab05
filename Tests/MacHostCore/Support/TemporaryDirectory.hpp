/*
 * Gives each test its own empty directory: the constructor creates a uniquely named folder under
 * the system temporary path and throws std::system_error if that fails. The destructor deletes the
 * folder and everything in it, and copying is disabled so only one object removes a given folder.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace MacHostCore::Testing {

// A fresh directory under the system's temporary folder, removed with its contents.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zembly-test-XXXXXX").string();
        // mkdtemp overwrites the trailing XXXXXX in the string's writable buffer, so afterwards
        // pattern holds the path it created.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        }
        path_ = pattern;
    }
    ~TemporaryDirectory() {
        // Errors are dropped so the destructor never throws.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace MacHostCore::Testing
