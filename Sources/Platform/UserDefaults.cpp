/*
 * Keeps settings as one JSON object guarded by a mutex. The constructor takes the values and any
 * problem from UserDefaultsFile::load. Getters read the object under the lock. Every setter goes
 * through store and update, which change a copy, save it, and only then swap it in. Byte strings
 * travel as base64 text inside an object with a "data" key. After a notStorable problem, changes
 * stay in memory and the file is never written.
 */
#include "Platform/UserDefaults.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>

namespace Platform {

namespace {

std::string toBase64(const std::vector<std::uint8_t>& bytes) {
    // Base64 takes four characters for each started group of three bytes: 5 bytes give 4 * ((5 +
    // 2) / 3) = 8 characters. The resize keeps only the length EVP_EncodeBlock reports.
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    auto length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::optional<std::vector<std::uint8_t>> fromBase64(const std::string& text) {
    // Only whole four-character groups decode; any other length gives nothing rather than a guess.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
    auto length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (length < 0) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts padding as zero bytes.
    auto padding = static_cast<std::size_t>(
        std::count(text.end() - std::min<std::size_t>(2, text.size()), text.end(), '='));
    // Example: "AAE=" decodes to 3 bytes, and one '=' in the last two characters leaves 2. Empty
    // text gives length 0 and no padding, so an empty vector.
    bytes.resize(static_cast<std::size_t>(length) - padding);
    return bytes;
}

} // namespace

UserDefaults::UserDefaults(std::filesystem::path file)
    : UserDefaults(file, UserDefaultsFile::load(file)) {
}

UserDefaults::UserDefaults(std::filesystem::path file, UserDefaultsFile::Loaded loaded)
    : file_(std::move(file)), problem_(std::move(loaded.problem)),
      storable_(!problem_ || problem_->kind != Problem::Kind::notStorable),
      values_(std::move(loaded.values)) {
}

std::filesystem::path UserDefaults::standardFile() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    // Only an absolute XDG_CONFIG_HOME counts. A relative or empty one falls back to HOME/.config,
    // and a missing HOME falls back to /.config.
    if (configHome != nullptr && *configHome == '/') {
        base = configHome;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home != nullptr ? home : "/") / ".config";
    }
    return base / "zembly" / fileName;
}

UserDefaults& UserDefaults::standard() {
    // Built on first use. The language makes initialisation of a function-local static run once,
    // even when several threads call this at once.
    static UserDefaults shared(standardFile());
    return shared;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    if (found == values_.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

std::optional<std::int64_t> UserDefaults::integer(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    if (found == values_.end() || !found->is_number_integer()) {
        return std::nullopt;
    }
    return found->get<std::int64_t>();
}

std::optional<bool> UserDefaults::boolean(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    if (found == values_.end() || !found->is_boolean()) {
        return std::nullopt;
    }
    return found->get<bool>();
}

std::optional<std::vector<std::uint8_t>> UserDefaults::data(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    // Bytes count only as an object with a string "data" member. Base64 that fails to decode also
    // gives nothing, through fromBase64.
    if (found == values_.end() || !found->is_object() || !found->contains("data") ||
        !(*found)["data"].is_string()) {
        return std::nullopt;
    }
    return fromBase64((*found)["data"].get<std::string>());
}

void UserDefaults::setString(const std::string& key, const std::string& value) {
    store(key, value);
}

void UserDefaults::setInteger(const std::string& key, std::int64_t value) {
    store(key, value);
}

void UserDefaults::setBoolean(const std::string& key, bool value) {
    store(key, value);
}

void UserDefaults::setData(const std::string& key, const std::vector<std::uint8_t>& value) {
    store(key, nlohmann::json{{"data", toBase64(value)}});
}

void UserDefaults::remove(const std::string& key) {
    // Erasing an absent key changes nothing in the object, but when storable the file is still
    // rewritten.
    update([&key](nlohmann::json& values) { values.erase(key); });
}

void UserDefaults::store(const std::string& key, nlohmann::json value) {
    update([&](nlohmann::json& values) { values[key] = std::move(value); });
}

template <typename Change>
void UserDefaults::update(Change change) {
    std::lock_guard lock(mutex_);
    // In-memory only: the change applies directly and nothing can throw from saving.
    if (!storable_) {
        change(values_);
        return;
    }
    // The change goes to a copy, so a save that throws leaves values_ untouched and matching the
    // old file. The lock is held across the save, so concurrent setters write the file one after
    // another, in order.
    auto changed = values_;
    change(changed);
    UserDefaultsFile::save(file_, changed);
    values_ = std::move(changed);
}

} // namespace Platform
