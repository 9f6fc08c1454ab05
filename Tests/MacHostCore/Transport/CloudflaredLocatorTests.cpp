/*
 * Tests how CloudflaredLocator picks a cloudflared executable. It walks its candidate paths in
 * order and returns the first entry that is an executable file, or nullopt if there is none. The
 * default candidate list is the test binary's own folder followed by the usual install locations.
 */
#include "MacHostCore/Transport/CloudflaredLocator.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace MacHostCore {
namespace {

namespace fs = std::filesystem;

// Writes a shell shebang line and then applies the given permissions, so the same helper makes
// both runnable and non-runnable files.
void writeFile(const fs::path& path, fs::perms permissions) {
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, permissions);
}

TEST(CloudflaredLocatorTests, FindsTheFirstExecutableFileInOrder) {
    const PlatformTests::TemporaryFolder directory;
    const auto& root = directory.path();
    fs::create_directory(root / "folder");
    writeFile(root / "plain", fs::perms::owner_read | fs::perms::owner_write);
    writeFile(root / "first", fs::perms::owner_all);
    writeFile(root / "second", fs::perms::owner_all);
    fs::create_symlink(root / "second", root / "link");

    const std::vector<std::string> skipped = {
        (root / "missing").string(), (root / "folder").string(), (root / "plain").string()};
    // A missing path, a directory and a file without execute permission are all passed over; an
    // empty candidate list also gives nullopt.
    EXPECT_EQ(CloudflaredLocator(skipped).locate(), std::nullopt);
    EXPECT_EQ(CloudflaredLocator({}).locate(), std::nullopt);

    auto candidates = skipped;
    candidates.push_back((root / "link").string());
    candidates.push_back((root / "first").string());
    // The symlink to an executable counts and is listed before "first", so it wins. The result is
    // the link's own path, not its target.
    EXPECT_EQ(CloudflaredLocator(candidates).locate(), root / "link");
}

TEST(CloudflaredLocatorTests, DefaultCandidatesAreOurFolderThenTheInstallPaths) {
    // On Linux, /proc/self/exe points at the running test binary, whose folder is the first
    // default candidate.
    const auto ownFolder = fs::read_symlink("/proc/self/exe").parent_path();
    const std::vector<std::string> expected = {
        (ownFolder / "cloudflared").string(), "/opt/homebrew/bin/cloudflared",
        "/usr/local/bin/cloudflared", "/usr/bin/cloudflared"};
    EXPECT_EQ(CloudflaredLocator::defaultCandidates(), expected);
}

} // namespace
} // namespace MacHostCore
