/*
 * Tests UserDefaults on real files in a TemporaryFolder. Values of each type survive a reload, and
 * absent or differently typed keys give nothing. A file that holds no settings is renamed aside
 * with an unreadable problem, and a fresh file starts. A path that cannot hold the file stays
 * untouched while values live in memory. Concurrent setters lose nothing, and standardFile follows
 * XDG_CONFIG_HOME.
 */
#include "Platform/UserDefaults.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <thread>

using Platform::UserDefaults;

namespace {

class UserDefaultsTests : public ::testing::Test {
protected:
    PlatformTests::TemporaryFolder directory;
    // Its "zembly" folder does not exist yet; tests that need the folder or the file beforehand
    // make them.
    std::filesystem::path file = directory.path() / "zembly" / UserDefaults::fileName;

    static std::string contentOf(const std::filesystem::path& path) {
        std::ifstream input(path, std::ios::binary);
        // Reads the whole file as bytes; a missing file gives an empty string.
        return {std::istreambuf_iterator<char>(input), {}};
    }

    // Every path under the test's folder with its type and, for files, content.
    std::map<std::filesystem::path, std::string> snapshot() const {
        std::map<std::filesystem::path, std::string> entries;
        // Only regular files are read, so a pipe is never opened, which would block; every other
        // entry is just "other".
        for (const auto& entry : std::filesystem::recursive_directory_iterator(directory.path())) {
            entries[entry.path()] =
                entry.is_regular_file() ? "file: " + contentOf(entry.path()) : "other";
        }
        return entries;
    }
};

} // namespace

TEST_F(UserDefaultsTests, ValuesOfEveryTypeSurviveAReload) {
    {
        UserDefaults defaults(file);
        defaults.setString("text", "héllo");
        defaults.setInteger("number", -42);
        defaults.setBoolean("flag", true);
        // Bytes include 0x00 and 0xff, and an empty blob must come back as empty, not absent.
        defaults.setData("bytes", {0x00, 0xff, 0x10});
        defaults.setData("empty", {});
    }
    UserDefaults reloaded(file);
    EXPECT_EQ(reloaded.string("text"), "héllo");
    EXPECT_EQ(reloaded.integer("number"), -42);
    EXPECT_EQ(reloaded.boolean("flag"), true);
    EXPECT_EQ(reloaded.data("bytes"), (std::vector<std::uint8_t>{0x00, 0xff, 0x10}));
    EXPECT_EQ(reloaded.data("empty"), std::vector<std::uint8_t>{});
}

TEST_F(UserDefaultsTests, AbsentKeysAndOtherTypesGiveNothing) {
    UserDefaults defaults(file);
    defaults.setString("text", "1");
    EXPECT_FALSE(defaults.string("missing"));
    // The string "1" must not be read back as the integer 1, as true, or as data.
    EXPECT_FALSE(defaults.integer("text"));
    EXPECT_FALSE(defaults.boolean("text"));
    EXPECT_FALSE(defaults.data("text"));
    defaults.remove("text");
    // A fresh object shows that the removal reached the file.
    EXPECT_FALSE(UserDefaults(file).string("text"));
}

TEST_F(UserDefaultsTests, AFileThatHoldsNoSettingsIsKeptBesideAndANewOneStarts) {
    // Each content is either not a JSON object, nested too deep, or only whitespace.
    const std::vector<std::pair<const char*, std::string>> contents = {
        {"cut off mid-object", R"({"relayOverride": "https://relay.example.net", "mine": 1)"},
        {"not JSON", "\x89PNG\r\n\x1a\n\xff\xfe"},
        {"a list", R"(["relayOverride"])"},
        {"a text", R"("relayOverride")"},
        {"nested too deep", std::string(100, '[') + std::string(100, ']')},
        {"too deep inside", R"({"a": )" + std::string(40, '[') + std::string(40, ']') + "}"},
        {"whitespace", " \n"},
    };
    for (const auto& [what, content] : contents) {
        SCOPED_TRACE(what);
        // Each case starts from an empty folder, so exactly two entries remain at the end: the
        // kept file and the new one.
        std::filesystem::remove_all(file.parent_path());
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;

        UserDefaults defaults(file);

        ASSERT_TRUE(defaults.problem().has_value());
        EXPECT_EQ(defaults.problem()->kind, UserDefaults::Problem::Kind::unreadable);
        const auto kept = defaults.problem()->keptAs;
        EXPECT_EQ(kept.parent_path(), file.parent_path());
        // The kept name is the file's name with ".unreadable-" and a suffix, in the same folder.
        EXPECT_TRUE(kept.filename().string().starts_with("defaults.json.unreadable-")) << kept;
        EXPECT_EQ(contentOf(kept), content);
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_FALSE(defaults.string("relayOverride"));

        defaults.setString("a", "b");
        EXPECT_EQ(UserDefaults(file).string("a"), "b");
        // The file written after the problem parses cleanly on its own.
        EXPECT_FALSE(UserDefaults(file).problem());
        EXPECT_EQ(contentOf(kept), content);
        // The kept file and the new one; no temporary file stays behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()),
                                std::filesystem::directory_iterator()),
                  2);
    }
}

TEST_F(UserDefaultsTests, AKeptFileIsNeverReplacedByTheNextOne) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "{ first";
    // The second bad file gets a different name, so the first kept copy keeps its content.
    const auto first = UserDefaults(file).problem()->keptAs;
    std::ofstream(file) << "{ second";
    const auto second = UserDefaults(file).problem()->keptAs;

    EXPECT_NE(first, second);
    EXPECT_EQ(contentOf(first), "{ first");
    EXPECT_EQ(contentOf(second), "{ second");
}

TEST_F(UserDefaultsTests, AnEmptyFileHoldsNothingToKeep) {
    std::filesystem::create_directories(file.parent_path());
    // A zero-length file is not unreadable: it is not renamed and no problem is reported.
    std::ofstream{file};
    UserDefaults defaults(file);
    EXPECT_FALSE(defaults.problem());
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(UserDefaultsTests, APathThatCannotHoldTheFileIsLeftAloneAndTheValuesLiveInMemory) {
    struct Case {
        const char* what;
        std::function<void()> make;
        std::errc error;
    };
    // A folder where the file should be, a named pipe there, and a regular file where its folder
    // should be, each with the error the problem must carry.
    const std::vector<Case> cases = {
        {"a folder",
         [&] {
             std::filesystem::create_directories(file);
             std::ofstream(file / "notes.txt") << "mine";
         },
         std::errc::is_a_directory},
        {"a pipe",
         [&] {
             std::filesystem::create_directories(file.parent_path());
             ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
         },
         std::errc::not_supported},
        {"a file in place of its folder", [&] { std::ofstream(file.parent_path()) << "mine"; },
         std::errc::not_a_directory},
    };
    for (const auto& [what, make, error] : cases) {
        SCOPED_TRACE(what);
        std::filesystem::remove_all(file.parent_path());
        make();
        const auto before = snapshot();

        UserDefaults defaults(file);
        ASSERT_TRUE(defaults.problem().has_value());
        EXPECT_EQ(defaults.problem()->kind, UserDefaults::Problem::Kind::notStorable);
        EXPECT_EQ(defaults.problem()->error, std::make_error_code(error));
        defaults.setString("appLanguage", "ar");
        defaults.setData("bytes", {1, 2});
        defaults.remove("bytes");

        EXPECT_EQ(defaults.string("appLanguage"), "ar");
        EXPECT_FALSE(defaults.data("bytes"));
        // An unchanged snapshot shows that nothing was created, renamed, written or removed.
        EXPECT_EQ(snapshot(), before);
    }
}

// Four threads each set 25 distinct keys, 100 in all; every one must be in the reloaded file, so
// no save may write over another with an older set of values.
TEST_F(UserDefaultsTests, ConcurrentWritersLoseNothing) {
    UserDefaults defaults(file);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                defaults.setInteger("k" + std::to_string(t) + "-" + std::to_string(i), i);
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    UserDefaults reloaded(file);
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 25; ++i) {
            EXPECT_EQ(reloaded.integer("k" + std::to_string(t) + "-" + std::to_string(i)), i);
        }
    }
}

TEST(UserDefaultsLocationTests, FollowsXdgConfigHome) {
    // getenv's pointer may not survive setenv, so the value is copied into `previous` first.
    auto* saved = std::getenv("XDG_CONFIG_HOME");
    std::string previous = saved != nullptr ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/config-home", 1);
    EXPECT_EQ(UserDefaults::standardFile(), "/tmp/config-home/zembly/defaults.json");
    ::setenv("XDG_CONFIG_HOME", "", 1);
    // An empty XDG_CONFIG_HOME counts as unset: the file falls back to
    // .config/zembly/defaults.json under the home folder.
    EXPECT_EQ(UserDefaults::standardFile().parent_path().parent_path().filename(), ".config");
    // Restores the variable exactly, unset when it was unset, so later tests see the environment
    // they started with.
    if (saved != nullptr) {
        ::setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}
