/*
 * Tests a local SQLite store of records, each with a type, a name and typed fields, saved in
 * batches and queried by type in pages that end with a cursor. Each test gets a fresh temporary
 * folder and a database file two folders below it, so the store has to create the missing folders.
 * runAwaitable drives each call to completion, and failureKind turns a thrown CloudDatabase::Error
 * into its kind. The tests cover every value kind, whole-record replacement, all-or-nothing saves,
 * damaged rows and files, file permissions, and how the file path follows from the container name
 * and the environment.
 */
#include "Platform/CloudDatabase.hpp"
#include "Support/RunAwaitable.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace {

using Platform::CloudDatabase;
using PlatformTests::runAwaitable;
using Kind = CloudDatabase::Error::Kind;

using PlatformTests::TemporaryFolder;

CloudDatabase::Record record(std::string type, std::string name,
                             std::map<std::string, CloudDatabase::FieldValue> fields) {
    return {std::move(type), std::move(name), std::move(fields)};
}

// std::get throws if a match holds an Error, so use this only where every match should be a
// record.
std::vector<CloudDatabase::Record> recordsOf(const CloudDatabase::QueryResult& result) {
    std::vector<CloudDatabase::Record> records;
    for (const auto& match : result.matches) {
        records.push_back(std::get<CloudDatabase::Record>(match));
    }
    return records;
}

// Runs SQL on the file from outside the database, as damage or another program would.
void rawExecute(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &connection), SQLITE_OK);
    const int result = sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, nullptr);
    // The connection is closed before the assertion, because a failing ASSERT returns from this
    // function at once.
    sqlite3_close(connection);
    ASSERT_EQ(result, SQLITE_OK) << sql;
}

// Only CloudDatabase::Error is caught; any other exception leaves this function. If nothing is
// thrown, the test is marked failed and Kind::failed is returned so the caller still gets a value.
Kind failureKind(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const CloudDatabase::Error& error) {
        return error.kind;
    }
    ADD_FAILURE() << "no CloudDatabase::Error thrown";
    return Kind::failed;
}

class CloudDatabaseTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    std::filesystem::path file = folder.path() / "data" / "zembly" / "test.sqlite";
    // Members are built in declaration order, so file already exists when the database takes it.
    CloudDatabase database{file};
};

TEST_F(CloudDatabaseTest, SavedRecordsComeBackWithEveryValueKind) {
    // The empty string and the empty Bytes must come back as two different kinds, not be lost or
    // merged.
    const auto device = record("Device", "a",
                               {{"name", std::string("Mac")},
                                {"empty", std::string()},
                                {"port", std::int64_t{-7}},
                                {"key", Platform::Bytes{0, 1, 255}},
                                {"none", Platform::Bytes{}}});
    const auto bare = record("Device", "b", {});
    runAwaitable(database.save({device, bare}));

    const auto result = runAwaitable(database.query("Device"));
    EXPECT_EQ(recordsOf(result), (std::vector{device, bare}));
    EXPECT_FALSE(result.cursor);
}

TEST_F(CloudDatabaseTest, SavingAgainReplacesTheWholeRecord) {
    runAwaitable(database.save(
        {record("Device", "a", {{"name", std::string("old")}, {"gone", std::int64_t{1}}})}));
    // The second save drops the "gone" field entirely; fields are not merged.
    runAwaitable(database.save({record("Device", "a", {{"name", std::string("new")}})}));

    EXPECT_EQ(recordsOf(runAwaitable(database.query("Device"))),
              std::vector{record("Device", "a", {{"name", std::string("new")}})});
}

TEST_F(CloudDatabaseTest, QueryReturnsOnlyTheRecordTypeAskedFor) {
    runAwaitable(database.save(
        {record("Device", "a", {}), record("Other", "b", {}), record("Device", "c", {})}));

    EXPECT_EQ(recordsOf(runAwaitable(database.query("Device"))),
              (std::vector{record("Device", "a", {}), record("Device", "c", {})}));
    EXPECT_TRUE(runAwaitable(database.query("Missing")).matches.empty());
}

TEST_F(CloudDatabaseTest, QueryBatchesEndWithACursorToTheRest) {
    runAwaitable(database.save(
        {record("Device", "c", {}), record("Device", "a", {}), record("Device", "b", {})}));

    // With a limit of 2, records come back sorted by name (a, b), not in the c, a, b order they
    // were saved, and a cursor is given because one remains.
    const auto first = runAwaitable(database.query("Device", 2));
    EXPECT_EQ(recordsOf(first),
              (std::vector{record("Device", "a", {}), record("Device", "b", {})}));
    ASSERT_TRUE(first.cursor);

    // Passing the cursor continues after b, and the last page has no cursor.
    const auto rest = runAwaitable(database.query("Device", 2, first.cursor));
    EXPECT_EQ(recordsOf(rest), std::vector{record("Device", "c", {})});
    EXPECT_FALSE(rest.cursor);
}

TEST_F(CloudDatabaseTest, AFailingSaveSavesNothing) {
    runAwaitable(database.save({record("Device", "a", {{"name", std::string("kept")}})}));

    // The second record's empty name is refused as invalidArgument, and the whole batch is rolled
    // back, so "kept" survives.
    EXPECT_EQ(failureKind([&] {
                  runAwaitable(
                      database.save({record("Device", "a", {{"name", std::string("lost")}}),
                                     record("Device", "", {})}));
              }),
              Kind::invalidArgument);
    EXPECT_EQ(recordsOf(runAwaitable(database.query("Device"))),
              std::vector{record("Device", "a", {{"name", std::string("kept")}})});
}

TEST_F(CloudDatabaseTest, ARecordWithAnUnreadableValueIsAMatchWithAnError) {
    runAwaitable(database.save(
        {record("Device", "a", {}), record("Device", "b", {{"x", std::int64_t{1}}})}));
    // Writes a real number where an integer was stored; the query still returns record a and
    // reports b alone as corrupt.
    rawExecute(file, "UPDATE fields SET value = 1.5 WHERE record_name = 'b'");

    const auto result = runAwaitable(database.query("Device"));
    ASSERT_EQ(result.matches.size(), 2u);
    EXPECT_EQ(std::get<CloudDatabase::Record>(result.matches[0]), record("Device", "a", {}));
    EXPECT_EQ(std::get<CloudDatabase::Error>(result.matches[1]).kind, Kind::corrupt);
}

TEST_F(CloudDatabaseTest, FileAndFolderAreReadableByTheUserAlone) {
    runAwaitable(database.save({record("Device", "a", {{"token", std::string("secret")}})}));

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Only the permission bits are compared: 0600 for the file and 0700 for the folder holding it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(CloudDatabaseTest, DamagedOrForeignFilesFailAsCorrupt) {
    std::filesystem::create_directories(file.parent_path());
    const std::vector<std::string> damages = {
        std::string(4096, 'x'),                                          // not a database at all
        std::string("SQLite format 3\0", 16) + std::string(200, '\x7f'), // a broken header
    };
    for (const auto& bytes : damages) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        // Both reading and writing report a damaged file as corrupt, so save does not replace it.
        EXPECT_EQ(failureKind([&] { runAwaitable(database.query("Device")); }), Kind::corrupt);
        EXPECT_EQ(failureKind([&] { runAwaitable(database.save({record("Device", "a", {})})); }),
                  Kind::corrupt);
    }

    std::filesystem::remove(file);
    // A valid SQLite file whose records table has the wrong columns also counts as corrupt.
    rawExecute(file, "CREATE TABLE records (other TEXT)");
    EXPECT_EQ(failureKind([&] { runAwaitable(database.query("Device")); }), Kind::corrupt);
}

TEST_F(CloudDatabaseTest, AFileThatCannotBeCreatedIsUnavailable) {
    std::filesystem::create_directories(folder.path() / "data");
    // A plain file where the store needs a folder makes creation fail, which is reported as
    // unavailable.
    std::ofstream(folder.path() / "data" / "zembly") << "a file where the folder belongs";

    EXPECT_EQ(failureKind([&] { runAwaitable(database.query("Device")); }), Kind::unavailable);
}

TEST(CloudDatabaseLocation, OneFilePerContainerUnderTheDataFolder) {
    // The path is the data folder, then a fixed subfolder, then the container name with .sqlite
    // added.
    EXPECT_EQ(CloudDatabase::fileForContainer("iCloud.app.zembly", "/home/u/.local/share"),
              "/home/u/.local/share/zembly/iCloud.app.zembly.sqlite");

    // Names that are empty, start with a dot, hold a path separator or backslash, or contain a
    // space are all refused.
    for (const std::string bad : {"", "..", ".hidden", "a/b", "../x", "a b", "a\\b"}) {
        EXPECT_EQ(failureKind([&] { CloudDatabase::fileForContainer(bad, "/data"); }),
                  Kind::invalidArgument)
            << bad;
    }
}

TEST(CloudDatabaseLocation, DataFolderFollowsTheEnvironment) {
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_DATA_HOME", "/xdg/data", 1);
    // XDG_DATA_HOME counts only when it is an absolute path; a relative or missing value falls
    // back to HOME plus .local/share.
    EXPECT_EQ(CloudDatabase::userDataHome(), "/xdg/data");
    ::setenv("XDG_DATA_HOME", "relative", 1);
    EXPECT_EQ(CloudDatabase::userDataHome(), "/home/someone/.local/share");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(CloudDatabase::userDataHome(), "/home/someone/.local/share");
}

} // namespace
