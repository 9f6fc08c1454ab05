/*
 * Replaces the pairing-code file in one step. A TemporaryFile is created beside the target with
 * mkstemp, filled and fsynced, then renamed over the target. If anything fails before the rename,
 * the destructor closes and unlinks the temporary file, so the target keeps its earlier contents.
 * Each failure is thrown as a std::system_error carrying errno.
 */
#include "MacHostApp/Controller/PairingCodeFile.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace MacHostApp {
namespace {

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Closes the temporary file, and removes it unless it was moved into place.
class TemporaryFile {
public:
    // For a target of Desktop/code, the template is Desktop/code.XXXXXX. mkstemp rewrites the Xs
    // inside path_ in place, which is why path_ is a mutable string.
    explicit TemporaryFile(const std::filesystem::path& target)
        : path_(target.string() + ".XXXXXX") {
        // mkstemp creates the file with mode 0600 and O_EXCL: nothing else is opened or followed.
        descriptor_ = ::mkstemp(path_.data());
        if (descriptor_ < 0) fail("create the pairing-code file");
    }
    ~TemporaryFile() {
        if (descriptor_ >= 0) ::close(descriptor_);
        if (!kept_) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
            // An interrupted write is retried, and a short write loops until remove_prefix has
            // consumed every byte.
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) fail("write the pairing-code file");
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        if (::fsync(descriptor_) != 0) fail("write the pairing-code file");
    }

    void moveTo(const std::filesystem::path& target) {
        // The descriptor is set to -1 before close, so the destructor never closes it a second
        // time, even when close fails.
        if (::close(std::exchange(descriptor_, -1)) != 0) fail("write the pairing-code file");
        if (::rename(path_.c_str(), target.c_str()) != 0) fail("replace the pairing-code file");
        kept_ = true;
    }

private:
    std::string path_;
    int descriptor_ = -1;
    bool kept_ = false;
};

} // namespace

void writePairingCodeFile(const std::filesystem::path& file, std::string_view code) {
    TemporaryFile temporary(file);
    temporary.write(code);
    temporary.moveTo(file);
}

} // namespace MacHostApp
