#include "Platform/UserDefaults.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using Platform::UserDefaults;

namespace {

class UserDefaultsTests : public ::testing::Test {
protected:
    PlatformTests::TemporaryFolder directory;
    std::filesystem::path file = directory.path() / "zembly" / UserDefaults::fileName;
};

} // namespace

TEST_F(UserDefaultsTests, ValuesOfEveryTypeSurviveAReload) {
    {
        UserDefaults defaults(file);
        defaults.setString("text", "héllo");
        defaults.setInteger("number", -42);
        defaults.setBoolean("flag", true);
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
    EXPECT_FALSE(defaults.integer("text"));
    EXPECT_FALSE(defaults.boolean("text"));
    EXPECT_FALSE(defaults.data("text"));
    defaults.remove("text");
    EXPECT_FALSE(UserDefaults(file).string("text"));
}

TEST_F(UserDefaultsTests, AnUnreadableFileStartsEmptyAndIsReplacedWhole) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "{ not json";
    UserDefaults defaults(file);
    EXPECT_FALSE(defaults.string("a"));
    defaults.setString("a", "b");
    EXPECT_EQ(UserDefaults(file).string("a"), "b");
    // Only the file itself remains: the temporary file was renamed over it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()),
                            std::filesystem::directory_iterator()),
              1);
}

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
    auto* saved = std::getenv("XDG_CONFIG_HOME");
    std::string previous = saved != nullptr ? saved : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/config-home", 1);
    EXPECT_EQ(UserDefaults::standardFile(), "/tmp/config-home/zembly/defaults.json");
    ::setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(UserDefaults::standardFile().parent_path().parent_path().filename(), ".config");
    if (saved != nullptr) {
        ::setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}
