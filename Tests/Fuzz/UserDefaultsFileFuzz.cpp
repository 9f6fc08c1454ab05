// Writes arbitrary bytes as the settings file and opens it as the application does: nothing may
// crash, a file that is not read as settings is kept byte for byte, and the settings read are
// written back and read again unchanged.
#include "Platform/UserDefaults.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// A folder of this process's own in memory: every run writes and flushes the file.
const fs::path& folder() {
    static const fs::path made = [] {
        std::string pattern = "/dev/shm/zembly-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        return fs::path(pattern);
    }();
    return made;
}

std::string contentOf(const fs::path& path) {
    std::ifstream input(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(input), {}};
}

void check(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    const fs::path file = folder() / Platform::UserDefaults::fileName;
    std::ofstream(file, std::ios::binary) << content;

    const auto parsed = Platform::UserDefaultsFile::parse(content);
    if (parsed) {
        check(Platform::UserDefaultsFile::parse(parsed->dump()) == parsed);
    }
    {
        Platform::UserDefaults defaults(file);
        if (const auto& problem = defaults.problem()) {
            check(!parsed && !content.empty());
            check(problem->kind == Platform::UserDefaults::Problem::Kind::unreadable);
            check(contentOf(problem->keptAs) == content && !fs::exists(file));
        }
        defaults.setString("fuzz", "written");
    }
    const Platform::UserDefaults again(file);
    check(!again.problem() && again.string("fuzz") == "written");
    if (parsed) {
        auto expected = *parsed;
        expected["fuzz"] = "written";
        check(Platform::UserDefaultsFile::parse(contentOf(file)) == expected);
    }

    for (const auto& entry : fs::directory_iterator(folder())) {
        fs::remove(entry.path());
    }
    return 0;
}
