#pragma once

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
class UserDefaults {
public:
    static constexpr const char* fileName = "defaults.json";

    explicit UserDefaults(std::filesystem::path file);

    // The process's shared defaults in the standard location.
    static UserDefaults& standard();
    static std::filesystem::path standardFile();

    const std::filesystem::path& file() const noexcept { return file_; }

    // Each getter gives nothing when the key is absent or holds another type.
    std::optional<std::string> string(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<std::vector<std::uint8_t>> data(const std::string& key) const;

    // Each setter writes the file before it returns; throws std::system_error on failure,
    // leaving the previous file (and value) in place.
    void setString(const std::string& key, const std::string& value);
    void setInteger(const std::string& key, std::int64_t value);
    void setBoolean(const std::string& key, bool value);
    void setData(const std::string& key, const std::vector<std::uint8_t>& value);
    void remove(const std::string& key);

private:
    void store(const std::string& key, nlohmann::json value);
    void save(const nlohmann::json& values) const;

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    nlohmann::json values_;
};

} // namespace Platform
