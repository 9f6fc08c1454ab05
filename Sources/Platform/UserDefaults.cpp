#include "Platform/UserDefaults.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace Platform {

namespace {

std::string toBase64(const std::vector<std::uint8_t>& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    auto length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::optional<std::vector<std::uint8_t>> fromBase64(const std::string& text) {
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
    bytes.resize(static_cast<std::size_t>(length) - padding);
    return bytes;
}

nlohmann::json load(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        return nlohmann::json::object();
    }
    auto values = nlohmann::json::parse(in, nullptr, false);
    return values.is_object() ? values : nlohmann::json::object();
}

[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

UserDefaults::UserDefaults(std::filesystem::path file)
    : file_(std::move(file)), values_(load(file_)) {
}

std::filesystem::path UserDefaults::standardFile() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    if (configHome != nullptr && *configHome == '/') {
        base = configHome;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home != nullptr ? home : "/") / ".config";
    }
    return base / "zembly" / fileName;
}

UserDefaults& UserDefaults::standard() {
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
    std::lock_guard lock(mutex_);
    auto changed = values_;
    changed.erase(key);
    save(changed);
    values_ = std::move(changed);
}

void UserDefaults::store(const std::string& key, nlohmann::json value) {
    std::lock_guard lock(mutex_);
    auto changed = values_;
    changed[key] = std::move(value);
    save(changed);
    values_ = std::move(changed);
}

void UserDefaults::save(const nlohmann::json& values) const {
    auto directory = file_.parent_path();
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        throw std::system_error(error, "cannot create " + directory.string());
    }
    auto pattern = (directory / ("." + file_.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        fail("cannot create a temporary file in " + directory.string());
    }
    auto text = values.dump(2) + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        auto result = ::write(fd, text.data() + written, text.size() - written);
        if (result < 0) {
            if (errno == EINTR) {
                continue;
            }
            int savedErrno = errno;
            ::close(fd);
            ::unlink(pattern.c_str());
            errno = savedErrno;
            fail("cannot write " + pattern);
        }
        written += static_cast<std::size_t>(result);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int savedErrno = errno;
        ::unlink(pattern.c_str());
        errno = savedErrno;
        fail("cannot write " + pattern);
    }
    if (::rename(pattern.c_str(), file_.c_str()) != 0) {
        int savedErrno = errno;
        ::unlink(pattern.c_str());
        errno = savedErrno;
        fail("cannot replace " + file_.string());
    }
}

} // namespace Platform
