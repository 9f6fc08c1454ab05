/*
 * Tests CloudKitRendezvousStore against a CloudDatabase kept in a SQLite file inside a temporary
 * folder. The store publishes RendezvousRecords as "Rendezvous" records named by device ID and
 * reads them back with fetchAll. The tests cover the stored field layout, replacement on
 * republish, and skipping records whose required fields are missing or mistyped. They also cover
 * the one-batch limit and the errors raised by a corrupt file. runAwaitable drives each
 * asynchronous call to completion, so every step finishes before the next begins.
 */
#include "Shared/Rendezvous/CloudKitRendezvousStore.hpp"
#include "Support/RunAwaitable.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <sys/stat.h>

namespace {

using Platform::CloudDatabase;
using PlatformTests::runAwaitable;
using PlatformTests::TemporaryFolder;
using Shared::CloudKitRendezvousStore;
using Shared::RendezvousRecord;
using Role = RendezvousRecord::Role;

// This builds a host record with a 32-byte key and a relay, and callers vary the device ID and
// name.
RendezvousRecord hostRecord(std::string deviceID, std::string deviceName = "Studio") {
    return {
        std::move(deviceID), std::move(deviceName), Role::host, std::vector<std::uint8_t>(32, 0xAB),
        "token-1",           "relay.example",       7000};
}

class CloudKitRendezvousStoreTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    // Declaration order matters: folder is built before database and store after database, so each
    // can use the one before.
    std::shared_ptr<CloudDatabase> database =
        std::make_shared<CloudDatabase>(folder.path() / "zembly" / "container.sqlite");
    CloudKitRendezvousStore store{database};

    std::vector<RendezvousRecord> fetchAll() { return runAwaitable(store.fetchAll()); }
    void publish(RendezvousRecord record) { runAwaitable(store.publish(std::move(record))); }
    // Writes fields straight to the database, past the store, so a test can plant records the
    // store would never write itself.
    void saveRaw(std::string name, std::map<std::string, CloudDatabase::FieldValue> fields) {
        runAwaitable(database->save({{"Rendezvous", std::move(name), std::move(fields)}}));
    }
};

TEST_F(CloudKitRendezvousStoreTest, PublishedRecordsComeBackWithAndWithoutRelay) {
    const auto host = hostRecord("mac-1");
    const RendezvousRecord client{"phone-1", "Phone", Role::client, {1, 2, 3}, "token-2", {}, {}};
    publish(host);
    publish(client);

    // Records with and without the optional relay fields both come back unchanged.
    EXPECT_EQ(fetchAll(), (std::vector{host, client}));
}

TEST_F(CloudKitRendezvousStoreTest, PublishingAgainReplacesTheDevicesRecord) {
    publish(hostRecord("mac-1", "First"));
    auto second = hostRecord("mac-1", "Second");
    // Clearing both relay fields checks that republishing also removes fields missing from the new
    // record.
    second.relayHost.reset();
    second.relayPort.reset();
    publish(second);

    EXPECT_EQ(fetchAll(), std::vector{second});
}

TEST_F(CloudKitRendezvousStoreTest, WritesTheCloudFieldLayout) {
    publish(hostRecord("mac-1"));

    const auto stored = runAwaitable(database->query("Rendezvous"));
    ASSERT_EQ(stored.matches.size(), 1u);
    const auto& record = std::get<CloudDatabase::Record>(stored.matches[0]);
    EXPECT_EQ(record.recordName, "mac-1");
    // The device ID is the record name, not a field. The role is stored as its raw text and the
    // port as a 64-bit integer.
    EXPECT_EQ(record.fields, (std::map<std::string, CloudDatabase::FieldValue>{
                                 {"deviceName", std::string("Studio")},
                                 {"role", std::string("host")},
                                 {"publicKey", Platform::Bytes(32, 0xAB)},
                                 {"sessionToken", std::string("token-1")},
                                 {"relayHost", std::string("relay.example")},
                                 {"relayPort", std::int64_t{7000}}}));
}

TEST_F(CloudKitRendezvousStoreTest, UnreadableRecordsAreSkippedAndLooseOptionalsDropped) {
    const std::map<std::string, CloudDatabase::FieldValue> complete = {
        {"deviceName", std::string("Mac")},
        {"role", std::string("host")},
        {"publicKey", Platform::Bytes{9}},
        {"sessionToken", std::string("t")}};
    const auto with = [&](std::string key, CloudDatabase::FieldValue value) {
        auto fields = complete;
        fields[std::move(key)] = std::move(value);
        return fields;
    };
    const auto without = [&](const std::string& key) {
        auto fields = complete;
        fields.erase(key);
        return fields;
    };
    // A required field that is missing or mistyped makes the whole record unreadable, and a role
    // that differs only in case counts as mistyped.
    saveRaw("a-capital-role", with("role", std::string("Host")));
    saveRaw("b-unknown-role", with("role", std::string("server")));
    saveRaw("c-no-token", without("sessionToken"));
    saveRaw("d-key-as-text", with("publicKey", std::string("key")));
    saveRaw("e-name-as-number", with("deviceName", std::int64_t{1}));
    // A mistyped optional field is dropped while the record is kept. Here the relay host survives
    // and the text port is lost.
    saveRaw("f-port-as-text", [&] {
        auto fields = with("relayHost", std::string("relay.example"));
        fields["relayPort"] = std::string("7000");
        return fields;
    }());
    saveRaw("g-host-as-bytes", with("relayHost", Platform::Bytes{1}));
    saveRaw("h-damaged", complete);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(database->file().c_str(), &raw), SQLITE_OK);
    // Writes a floating value into every field row of h-damaged, the required string fields
    // included, so that record cannot be read.
    ASSERT_EQ(sqlite3_exec(raw, "UPDATE fields SET value = 2.5 WHERE record_name = 'h-damaged'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);

    const RendezvousRecord portAsText{"f-port-as-text", "Mac", Role::host, {9}, "t",
                                      "relay.example",  {}};
    const RendezvousRecord hostAsBytes{"g-host-as-bytes", "Mac", Role::host, {9}, "t", {}, {}};
    // Only the two records with a bad optional field survive, each with that field cleared.
    EXPECT_EQ(fetchAll(), (std::vector{portAsText, hostAsBytes}));
}

TEST_F(CloudKitRendezvousStoreTest, OnlyTheFirstBatchIsReturned) {
    std::vector<CloudDatabase::Record> records;
    // Using <= makes maximumResults + 1 records, one more than a batch holds.
    for (std::size_t index = 0; index <= CloudDatabase::maximumResults; ++index) {
        records.push_back({"Rendezvous",
                           "device-" + std::to_string(1000 + index),
                           {{"deviceName", std::string("D")},
                            {"role", std::string("client")},
                            {"publicKey", Platform::Bytes{}},
                            {"sessionToken", std::string("t")}}});
    }
    runAwaitable(database->save(records));

    const auto fetched = fetchAll();
    // The extra record is not returned, because fetchAll reads a single batch.
    ASSERT_EQ(fetched.size(), CloudDatabase::maximumResults);
    EXPECT_EQ(fetched.front().deviceID, "device-1000");
    EXPECT_EQ(fetched.back().deviceID,
              "device-" + std::to_string(1000 + CloudDatabase::maximumResults - 1));
}

TEST_F(CloudKitRendezvousStoreTest, ACorruptFileFailsBothOperations) {
    std::filesystem::create_directories(database->file().parent_path());
    // 2048 bytes of 0x01 make a file that exists but is not a SQLite database.
    std::ofstream(database->file(), std::ios::binary) << std::string(2048, '\x01');

    const auto kindOf = [](auto operation) {
        try {
            operation();
        } catch (const CloudDatabase::Error& error) {
            return error.kind;
        }
        ADD_FAILURE() << "no error";
        // This return value is there only to satisfy the lambda's return type once the failure has
        // been recorded.
        return CloudDatabase::Error::Kind::failed;
    };
    EXPECT_EQ(kindOf([&] { fetchAll(); }), CloudDatabase::Error::Kind::corrupt);
    EXPECT_EQ(kindOf([&] { publish(hostRecord("mac-1")); }), CloudDatabase::Error::Kind::corrupt);
}

TEST(CloudKitRendezvousStoreContainer, KeepsAPrivateFileForTheContainerUnderTheDataFolder) {
    TemporaryFolder dataHome;
    ::setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1);
    const auto record = hostRecord("mac-1");
    {
        CloudKitRendezvousStore store("iCloud.test.rendezvous");
        runAwaitable(store.publish(record));
    }

    const auto file = dataHome.path() / "zembly" / "iCloud.test.rendezvous.sqlite";
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The file must carry only the owner read and write permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    CloudKitRendezvousStore reopened("iCloud.test.rendezvous");
    EXPECT_EQ(runAwaitable(reopened.fetchAll()), std::vector{record});
}

} // namespace
