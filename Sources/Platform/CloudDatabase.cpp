/*
 * Stores typed records in one SQLite file per container and opens a fresh connection for every
 * save or query. The public save and query calls pass a coroutine to runOn with the single-thread
 * pool worker_, and that coroutine checks its arguments before calling saveNow or queryNow. Each
 * call first makes sure the folders, a 0600 file and the schema exist. SQLite failures leave as
 * CloudDatabase::Error with a kind. Queries page through records in name order with a cursor, and
 * a record with an unreadable field becomes an Error in the results instead of failing the batch.
 */
#include "Platform/CloudDatabase.hpp"

#include "Platform/RunOn.hpp"
#include "Platform/SqliteConnection.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace Platform {

namespace {

using Kind = CloudDatabase::Error::Kind;

// Marks a file as ours ("ZMBD") and gives the layout of its tables.
constexpr std::int64_t applicationID = 0x5A4D4244;
constexpr std::int64_t schemaVersion = 1;

// Fields live apart from records and are keyed by record name; the index serves lookups by type in
// name order, which is what queries ask for.
constexpr char schema[] = R"sql(
CREATE TABLE records (
    record_name TEXT NOT NULL PRIMARY KEY,
    record_type TEXT NOT NULL
) WITHOUT ROWID;
CREATE INDEX records_by_type ON records (record_type, record_name);
-- The value column has no declared type, so each value keeps its storage class:
-- TEXT for a string, INTEGER for an integer, BLOB for bytes.
CREATE TABLE fields (
    record_name TEXT NOT NULL,
    key TEXT NOT NULL,
    value,
    PRIMARY KEY (record_name, key)
) WITHOUT ROWID;
)sql";

bool isValidContainerIdentifier(std::string_view identifier) {
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-' || c == '_';
    };
    // Accepts 1 to 200 letters, digits, '.', '-' or '_', not starting with '.'. The identifier is
    // therefore one path component, and it can never be "." or "..".
    return !identifier.empty() && identifier.size() <= 200 && identifier.front() != '.' &&
           std::all_of(identifier.begin(), identifier.end(), allowed);
}

CloudDatabase::Error systemError(const std::string& what, const std::filesystem::path& path,
                                 int error) {
    // The message reads, for example, "cannot create folder /data/zembly: Permission denied".
    return CloudDatabase::Error(Kind::unavailable, what + " " + path.string() + ": " +
                                                       std::generic_category().message(error));
}

// Creates each missing folder of the path, readable by the user alone.
void createPrivateDirectories(const std::filesystem::path& directory) {
    std::filesystem::path partial;
    // Every prefix is tried in turn, and existing folders pass through EEXIST while keeping their
    // own mode.
    for (const auto& component : directory) {
        partial /= component;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            throw systemError("cannot create folder", partial, errno);
        }
    }
}

// Creates an empty file with mode 0600 unless it exists, so SQLite never creates it with
// wider permissions; its journal files take the same mode.
void createPrivateFile(const std::filesystem::path& file) {
    const int descriptor =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor >= 0) {
        ::close(descriptor);
        return;
    }
    if (errno != EEXIST) {
        throw systemError("cannot create", file, errno);
    }
}

// Reads the first column of the first row; each caller passes a query that always yields one row.
std::int64_t scalar(SqliteConnection& connection, std::string_view sql) {
    auto statement = connection.prepare(sql);
    statement.step();
    return statement.columnInteger(0);
}

void prepareSchema(SqliteConnection& connection, const std::filesystem::path& file) {
    // Returns true when the file already carries our id and version, and false when it holds no
    // schema objects at all. Anything else throws, so a foreign database is never altered.
    const auto check = [&] {
        if (scalar(connection, "PRAGMA application_id") == applicationID) {
            if (scalar(connection, "PRAGMA user_version") != schemaVersion) {
                throw CloudDatabase::Error(Kind::corrupt,
                                           "unknown record layout in " + file.string());
            }
            return true;
        }
        if (scalar(connection, "SELECT count(*) FROM sqlite_schema") != 0) {
            throw CloudDatabase::Error(Kind::corrupt, file.string() + " is not a record database");
        }
        return false;
    };
    if (check()) {
        return;
    }
    SqliteConnection::Transaction transaction(connection);
    // The check repeats inside the transaction, so a schema created by another connection in the
    // meantime is found rather than created a second time.
    if (check()) {
        return;
    }
    connection.execute(schema);
    // The markers are written in the same transaction as the tables, so a file is marked as ours
    // only together with its tables.
    connection.execute("PRAGMA application_id = " + std::to_string(applicationID));
    connection.execute("PRAGMA user_version = " + std::to_string(schemaVersion));
    transaction.commit();
}

SqliteConnection openDatabase(const std::filesystem::path& file) {
    // The order matters: folders first, then the 0600 file, so SQLite opens a file that already
    // exists; the schema comes last.
    createPrivateDirectories(file.parent_path());
    createPrivateFile(file);
    SqliteConnection connection(file);
    prepareSchema(connection, file);
    return connection;
}

CloudDatabase::Error translate(const SqliteConnection::Failure& failure) {
    // Busy and locked count as unavailable, like permission and I/O failures. Codes not listed
    // become failed, and the extended code is kept in sqliteCode.
    switch (failure.primaryCode()) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return CloudDatabase::Error(Kind::corrupt, failure.what(), failure.resultCode);
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_AUTH:
        return CloudDatabase::Error(Kind::unavailable, failure.what(), failure.resultCode);
    default:
        return CloudDatabase::Error(Kind::failed, failure.what(), failure.resultCode);
    }
}

template <typename Work>
auto translatingFailures(Work work) -> decltype(work()) {
    try {
        return work();
    } catch (const SqliteConnection::Failure& failure) {
        throw translate(failure);
    }
}

void validate(const CloudDatabase::Record& record) {
    // Only type, name and keys are checked; any value of the variant is accepted.
    if (record.recordType.empty() || record.recordName.empty()) {
        throw CloudDatabase::Error(Kind::invalidArgument,
                                   "a record needs a record type and a record name");
    }
    for (const auto& [key, value] : record.fields) {
        if (key.empty()) {
            throw CloudDatabase::Error(Kind::invalidArgument, "record " + record.recordName +
                                                                  " has a field without a key");
        }
    }
}

void bindValue(SqliteConnection::Statement& statement, int index,
               const CloudDatabase::FieldValue& value) {
    // std::visit picks the bind overload for the held alternative: string, int64 or Bytes.
    std::visit([&](const auto& content) { statement.bind(index, content); }, value);
}

std::optional<CloudDatabase::FieldValue> readValue(const SqliteConnection::Statement& row,
                                                   int column) {
    // Maps the storage class back to a variant alternative. NULL or REAL gives nullopt, which
    // queryNow reports as a damaged field.
    switch (row.columnType(column)) {
    case SQLITE_TEXT:
        return row.columnText(column);
    case SQLITE_INTEGER:
        return row.columnInteger(column);
    case SQLITE_BLOB:
        return row.columnBytes(column);
    default:
        return std::nullopt;
    }
}

} // namespace

CloudDatabase::Error::Error(Kind errorKind, std::string message, int code)
    : std::runtime_error(std::move(message)), kind(errorKind), sqliteCode(code) {
}

std::shared_ptr<CloudDatabase>
CloudDatabase::privateDatabase(std::string_view containerIdentifier) {
    // Throws invalidArgument for a bad identifier, or unavailable when no data home can be found;
    // the file itself is only touched on the first save or query.
    return std::make_shared<CloudDatabase>(fileForContainer(containerIdentifier, userDataHome()));
}

std::filesystem::path CloudDatabase::fileForContainer(std::string_view containerIdentifier,
                                                      const std::filesystem::path& dataHome) {
    if (!isValidContainerIdentifier(containerIdentifier)) {
        throw Error(Kind::invalidArgument,
                    "invalid container identifier \"" + std::string(containerIdentifier) + "\"");
    }
    // For example, the identifier "notes" with data home /data gives /data/zembly/notes.sqlite.
    return dataHome / "zembly" / (std::string(containerIdentifier) + ".sqlite");
}

std::filesystem::path CloudDatabase::userDataHome() {
    // A relative XDG_DATA_HOME is ignored, and the HOME fallback is used instead.
    if (const char* dataHome = std::getenv("XDG_DATA_HOME");
        dataHome && std::filesystem::path(dataHome).is_absolute()) {
        return dataHome;
    }
    const char* home = std::getenv("HOME");
    if (!home || !std::filesystem::path(home).is_absolute()) {
        throw Error(Kind::unavailable, "neither XDG_DATA_HOME nor HOME names a folder");
    }
    return std::filesystem::path(home) / ".local" / "share";
}

CloudDatabase::CloudDatabase(std::filesystem::path file) : file_(std::move(file)) {
}

CloudDatabase::~CloudDatabase() {
    // join waits for queued saves and queries to finish before file_ and the pool are destroyed.
    worker_.join();
}

asio::awaitable<void> CloudDatabase::save(std::vector<Record> records) {
    // The records move into the coroutine frame, so the caller's vector need not outlive the
    // await.
    return runOn(worker_, saveOnWorker(std::move(records)));
}

asio::awaitable<CloudDatabase::QueryResult>
CloudDatabase::query(std::string recordType, std::size_t resultsLimit,
                     std::optional<Cursor> continueAfter) {
    return runOn(worker_,
                 queryOnWorker(std::move(recordType), resultsLimit, std::move(continueAfter)));
}

asio::awaitable<void> CloudDatabase::saveOnWorker(std::vector<Record> records) const {
    // Every record is checked before the file is opened, so one invalid record fails the whole
    // batch without a write.
    for (const auto& record : records) {
        validate(record);
    }
    saveNow(records);
    co_return;
}

asio::awaitable<CloudDatabase::QueryResult>
CloudDatabase::queryOnWorker(std::string recordType, std::size_t resultsLimit,
                             std::optional<Cursor> continueAfter) const {
    if (recordType.empty()) {
        throw Error(Kind::invalidArgument, "a query needs a record type");
    }
    // Both 0 and anything above 200 become 200; for example, 500 asks for 200.
    if (resultsLimit == 0 || resultsLimit > maximumResults) {
        resultsLimit = maximumResults;
    }
    co_return queryNow(recordType, resultsLimit, continueAfter);
}

void CloudDatabase::saveNow(const std::vector<Record>& records) const {
    translatingFailures([&] {
        // No connection is kept between calls; each save or query opens, prepares the schema and
        // closes.
        auto connection = openDatabase(file_);
        SqliteConnection::Transaction transaction(connection);
        auto upsertRecord = connection.prepare(
            "INSERT INTO records (record_name, record_type) VALUES (?1, ?2) "
            "ON CONFLICT (record_name) DO UPDATE SET record_type = excluded.record_type");
        // The old fields are deleted before the new ones are inserted, so keys missing from the
        // new record disappear. If a batch names the same record twice, the later one wins.
        auto removeFields = connection.prepare("DELETE FROM fields WHERE record_name = ?1");
        auto insertField =
            connection.prepare("INSERT INTO fields (record_name, key, value) VALUES (?1, ?2, ?3)");
        for (const auto& record : records) {
            // reset lets one prepared statement be rebound and stepped again for each record.
            upsertRecord.reset();
            upsertRecord.bind(1, record.recordName);
            upsertRecord.bind(2, record.recordType);
            upsertRecord.step();
            removeFields.reset();
            removeFields.bind(1, record.recordName);
            removeFields.step();
            for (const auto& [key, value] : record.fields) {
                insertField.reset();
                insertField.bind(1, record.recordName);
                insertField.bind(2, key);
                bindValue(insertField, 3, value);
                insertField.step();
            }
        }
        // This is the only commit; a throw anywhere earlier leaves the transaction uncommitted.
        transaction.commit();
    });
}

CloudDatabase::QueryResult
CloudDatabase::queryNow(const std::string& recordType, std::size_t resultsLimit,
                        const std::optional<Cursor>& continueAfter) const {
    return translatingFailures([&] {
        auto connection = openDatabase(file_);
        // One more record than asked for tells whether a further batch exists.
        auto rows = connection.prepare(
            "SELECT r.record_name, f.key, f.value FROM "
            "(SELECT record_name FROM records WHERE record_type = ?1 AND record_name > ?2 "
            " ORDER BY record_name LIMIT ?3) AS r "
            "LEFT JOIN fields AS f ON f.record_name = r.record_name "
            "ORDER BY r.record_name, f.key");
        rows.bind(1, recordType);
        // Without a cursor the empty string is bound, and every saved name sorts after it because
        // save rejects empty names.
        rows.bind(2, continueAfter ? continueAfter->afterRecordName : std::string());
        // For example, a limit of 2 fetches up to 3 records; the join then gives one row per field
        // of each record.
        rows.bind(3, static_cast<std::int64_t>(resultsLimit + 1));

        struct Row {
            Record record;
            std::optional<std::string> damagedKey;
        };
        std::vector<Row> found;
        // Rows arrive sorted by record name, so a change of name starts a new entry and all rows
        // of one record stay together.
        while (rows.step()) {
            auto name = rows.columnText(0);
            if (found.empty() || found.back().record.recordName != name) {
                found.push_back({Record{recordType, std::move(name), {}}, std::nullopt});
            }
            // The LEFT JOIN yields a single row with a NULL key for a record that has no fields.
            if (rows.columnType(1) == SQLITE_NULL) {
                continue; // a record without fields
            }
            auto& row = found.back();
            auto key = rows.columnText(1);
            if (auto value = readValue(rows, 2)) {
                row.record.fields.emplace(std::move(key), std::move(*value));
            } else if (!row.damagedKey) {
                row.damagedKey = std::move(key);
            }
        }

        QueryResult result;
        // For example, with a limit of 2 and 3 records found, the first 2 are kept and the cursor
        // names the second, so the next query starts at the third.
        if (found.size() > resultsLimit) {
            found.resize(resultsLimit);
            result.cursor = Cursor{found.back().record.recordName};
        }
        // Damaged records stay in place as Errors, so the order and count of matches follow the
        // records found.
        for (auto& row : found) {
            if (row.damagedKey) {
                result.matches.emplace_back(
                    Error(Kind::corrupt, "field \"" + *row.damagedKey + "\" of record " +
                                             row.record.recordName + " holds no readable value"));
            } else {
                result.matches.emplace_back(std::move(row.record));
            }
        }
        return result;
    });
}

} // namespace Platform
