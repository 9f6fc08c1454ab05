/*
 * Checks writePairingCodeFile: the code replaces any earlier file at the path, with mode 0600 and
 * no other file left in the folder; a symbolic link at the path is replaced rather than written
 * through; and a missing folder throws std::system_error and leaves the folder empty. The helpers
 * read a whole file and read its permission bits with lstat, so that a link is never followed.
 */
#include "MacHostApp/Controller/PairingCodeFile.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <system_error>

using MacHostApp::writePairingCodeFile;

namespace {

std::string contents(const std::filesystem::path& file) {
    std::ifstream input(file);
    return {std::istreambuf_iterator<char>(input), {}};
}

mode_t permissions(const std::filesystem::path& file) {
    struct stat info {};
    EXPECT_EQ(::lstat(file.c_str(), &info), 0);
    // Masking with 0777 keeps just the nine permission bits, so the result compares directly with
    // 0600.
    return info.st_mode & 0777;
}

TEST(PairingCodeFileTests, TheCodeReplacesAnyEarlierFileReadableByTheUserAlone) {
    PlatformTests::TemporaryFolder folder;
    const auto file = folder.path() / "code.txt";
    std::ofstream(file) << "an earlier, longer code";
    // The file starts at mode 0777, so a 0600 result shows the mode was set rather than kept.
    std::filesystem::permissions(file, std::filesystem::perms::all);

    writePairingCodeFile(file, "eyJjb2RlIjoxfQ");

    EXPECT_EQ(contents(file), "eyJjb2RlIjoxfQ");
    EXPECT_EQ(permissions(file), 0600u);
    // Exactly one entry means no other file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(PairingCodeFileTests, ASymbolicLinkInItsPlaceIsReplacedNeverFollowed) {
    PlatformTests::TemporaryFolder folder;
    const auto elsewhere = folder.path() / "elsewhere.txt";
    std::ofstream(elsewhere) << "not to be touched";
    const auto file = folder.path() / "code.txt";
    std::filesystem::create_symlink(elsewhere, file);

    writePairingCodeFile(file, "code");

    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(contents(file), "code");
    EXPECT_EQ(contents(elsewhere), "not to be touched");
}

TEST(PairingCodeFileTests, AMissingFolderFailsAndLeavesNothingBehind) {
    PlatformTests::TemporaryFolder folder;
    EXPECT_THROW(writePairingCodeFile(folder.path() / "no such folder" / "code.txt", "code"),
                 std::system_error);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

} // namespace
