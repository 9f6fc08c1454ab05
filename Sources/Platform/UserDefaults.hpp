#pragma once

#include "Platform/UserDefaultsFile.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

// Small settings that outlive the process: one JSON file under $XDG_CONFIG_HOME/zembly/
// (default ~/.config/zembly/), replaced atomically on every change. Safe to use from any
// thread. Strings, integers and Booleans are JSON values; byte strings are {"data": base64}.
//
// A file that cannot be read as settings is never lost: it is moved aside and the values start
// empty. A path that cannot hold the file (a folder) is left alone and the values live in
// memory only, for this process. problem() says which happened.
class UserDefaults {
public:
    static constexpr const char* fileName = "defaults.json";
    using Problem = UserDefaultsProblem;

    // Reads the file; never throws.
    explicit UserDefaults(std::filesystem::path file);

    // The process's shared defaults in the standard location.
    static UserDefaults& standard();
    static std::filesystem::path standardFile();

    const std::filesystem::path& file() const noexcept { return file_; }
    // What was wrong with the file when it was read, if anything.
    const std::optional<Problem>& problem() const noexcept { return problem_; }

    // Each getter gives nothing when the key is absent or holds another type.
    std::optional<std::string> string(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<std::vector<std::uint8_t>> data(const std::string& key) const;

    // Each setter writes the file before it returns; throws std::system_error on failure,
    // leaving the previous file (and value) in place. While the file cannot be stored
    // (Problem::Kind::notStorable) a setter changes the value in memory alone and never throws.
    void setString(const std::string& key, const std::string& value);
    void setInteger(const std::string& key, std::int64_t value);
    void setBoolean(const std::string& key, bool value);
    void setData(const std::string& key, const std::vector<std::uint8_t>& value);
    void remove(const std::string& key);

private:
    UserDefaults(std::filesystem::path file, UserDefaultsFile::Loaded loaded);

    void store(const std::string& key, nlohmann::json value);

    // Changes the values with `change`, and the file unless it cannot be stored.
    template <typename Change>
    void update(Change change);

    const std::filesystem::path file_;
    const std::optional<Problem> problem_;
    const bool storable_;
    mutable std::mutex mutex_;
    nlohmann::json values_;
};

} // namespace Platform
