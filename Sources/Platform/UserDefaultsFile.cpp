#include "Platform/UserDefaultsFile.hpp"

#include "Platform/FileDescriptor.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::UserDefaultsFile {
namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

[[noreturn]] void fail(std::error_code error, const std::string& what) {
    throw std::system_error(error, what);
}

UserDefaultsProblem notStorable(std::error_code error) {
    return {UserDefaultsProblem::Kind::notStorable, {}, error};
}

// The whole content of a regular file; none when it cannot be opened or read.
std::optional<std::string> readWhole(const std::filesystem::path& file) {
    // Non-blocking, so that a FIFO put in its place while we looked cannot hold the start.
    const FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (!descriptor || ::fstat(descriptor.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    std::string text;
    std::array<char, 16 * 1024> buffer{};
    for (;;) {
        const ::ssize_t read = ::read(descriptor.get(), buffer.data(), buffer.size());
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read < 0) {
            return std::nullopt;
        }
        if (read == 0) {
            return text;
        }
        text.append(buffer.data(), static_cast<std::size_t>(read));
    }
}

// "defaults.json.unreadable-2025-03-04-153012", in local time: what a person looks for.
std::filesystem::path asideName(const std::filesystem::path& file, int attempt) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::array<char, 32> stamp{};
    std::strftime(stamp.data(), stamp.size(), "%Y-%m-%d-%H%M%S", &local);
    std::string name = file.filename().string() + ".unreadable-" + stamp.data();
    if (attempt > 0) {
        name += "-" + std::to_string(attempt + 1);
    }
    return file.parent_path() / name;
}

// Renames `from` to `to` unless `to` exists; false with errno set otherwise.
bool renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // A file system without the flag: a link fails on an existing name just the same.
    return ::link(from.c_str(), to.c_str()) == 0 && ::unlink(from.c_str()) == 0;
}

// Moves `file` to a free name beside it and gives that name; none, with `error` set, when it
// cannot be moved.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file,
                                               std::error_code& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto aside = asideName(file, attempt);
        if (renameWithoutReplacing(file, aside)) {
            return aside;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    error = lastError();
    return std::nullopt;
}

// Flushes a folder's entries, so that a rename in it survives a crash. Best effort: the rename
// has happened either way.
void flushFolder(const std::filesystem::path& folder) {
    const FileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor) {
        ::fsync(descriptor.get());
    }
}

void writeAll(int descriptor, std::string_view text, const std::string& path) {
    while (!text.empty()) {
        const ::ssize_t written = ::write(descriptor, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            fail(lastError(), "cannot write " + path);
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

std::optional<nlohmann::json> parse(std::string_view text) {
    bool tooDeep = false;
    const auto limitDepth = [&tooDeep](int depth, nlohmann::json::parse_event_t event,
                                       nlohmann::json&) {
        const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                           event == nlohmann::json::parse_event_t::array_start;
        if (opens && depth >= maximumDepth) {
            tooDeep = true;
        }
        // Nothing below the limit is kept, so a deep document costs no more than its text.
        return !tooDeep;
    };
    auto values = nlohmann::json::parse(text, limitDepth, false);
    if (tooDeep || !values.is_object()) {
        return std::nullopt;
    }
    return values;
}

Loaded load(const std::filesystem::path& file) {
    Loaded loaded;
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            loaded.problem = notStorable(lastError());
        }
        return loaded;
    }
    // A folder, a device or a pipe at the path is the user's: left alone, never replaced.
    if (S_ISDIR(info.st_mode)) {
        loaded.problem = notStorable(std::make_error_code(std::errc::is_a_directory));
        return loaded;
    }
    if (!S_ISREG(info.st_mode)) {
        loaded.problem = notStorable(std::make_error_code(std::errc::not_supported));
        return loaded;
    }
    const auto text = readWhole(file);
    if (text && text->empty()) {
        return loaded;
    }
    if (text) {
        if (auto values = parse(*text)) {
            loaded.values = std::move(*values);
            return loaded;
        }
    }
    // What cannot be read may still be the user's settings: kept, and a new file starts.
    std::error_code error;
    if (auto aside = moveAside(file, error)) {
        loaded.problem =
            UserDefaultsProblem{UserDefaultsProblem::Kind::unreadable, std::move(*aside), {}};
    } else {
        // Writing would replace the file: the values stay in memory instead.
        loaded.problem = notStorable(error);
    }
    return loaded;
}

void save(const std::filesystem::path& file, const nlohmann::json& values) {
    const auto folder = file.parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        fail(error, "cannot create " + folder.string());
    }
    auto temporary = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    FileDescriptor descriptor(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!descriptor) {
        fail(lastError(), "cannot create a temporary file in " + folder.string());
    }
    try {
        writeAll(descriptor.get(), values.dump(2) + "\n", temporary);
        if (::fsync(descriptor.get()) != 0 || ::close(descriptor.release()) != 0) {
            fail(lastError(), "cannot write " + temporary);
        }
        if (::rename(temporary.c_str(), file.c_str()) != 0) {
            fail(lastError(), "cannot replace " + file.string());
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    flushFolder(folder);
}

} // namespace Platform::UserDefaultsFile
