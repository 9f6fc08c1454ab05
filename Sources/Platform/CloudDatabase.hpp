#pragma once

#include "Platform/Bytes.hpp"

#include <asio.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Platform {

// A private record database: records of a type, each named uniquely, holding typed fields.
// It lives in one SQLite file per container, readable by the user alone. Its work runs on a
// thread of its own; callers await the results.
class CloudDatabase {
public:
    using FieldValue = std::variant<std::string, std::int64_t, Bytes>;

    struct Record {
        std::string recordType;
        std::string recordName;
        std::map<std::string, FieldValue> fields;

        bool operator==(const Record&) const = default;
    };

    class Error : public std::runtime_error {
    public:
        enum class Kind {
            invalidArgument, // a container identifier, record type, record name or field key
            unavailable,     // the file cannot be created, opened, locked or written
            corrupt,         // the file is damaged or is not a database of ours
            failed,          // any other failure of the storage engine
        };
        Error(Kind kind, std::string message, int sqliteCode = 0);
        Kind kind;
        int sqliteCode; // SQLite's extended result code, 0 when SQLite did not fail
    };

    // Where a query continues: after the last record name of the batch before.
    struct Cursor {
        std::string afterRecordName;
        bool operator==(const Cursor&) const = default;
    };

    // One query result: a record, or the error that kept it from being read.
    using Match = std::variant<Record, Error>;

    struct QueryResult {
        std::vector<Match> matches;
        std::optional<Cursor> cursor; // set when more matches follow
    };

    // The largest batch one query returns; a results limit of 0 asks for it.
    static constexpr std::size_t maximumResults = 200;

    // The private database of a container: <data home>/zembly/<identifier>.sqlite.
    static std::shared_ptr<CloudDatabase> privateDatabase(std::string_view containerIdentifier);
    static std::filesystem::path fileForContainer(std::string_view containerIdentifier,
                                                  const std::filesystem::path& dataHome);
    // $XDG_DATA_HOME when set to an absolute path, else ~/.local/share.
    static std::filesystem::path userDataHome();

    explicit CloudDatabase(std::filesystem::path file);
    ~CloudDatabase();
    CloudDatabase(const CloudDatabase&) = delete;
    CloudDatabase& operator=(const CloudDatabase&) = delete;

    const std::filesystem::path& file() const { return file_; }

    // Saves every record with all of its keys, replacing any record of the same name whole;
    // either all records are saved or none.
    asio::awaitable<void> save(std::vector<Record> records);

    // The records of one type in record-name order, at most resultsLimit of them.
    asio::awaitable<QueryResult> query(std::string recordType,
                                       std::size_t resultsLimit = maximumResults,
                                       std::optional<Cursor> continueAfter = std::nullopt);

private:
    void saveNow(const std::vector<Record>& records) const;
    QueryResult queryNow(const std::string& recordType, std::size_t resultsLimit,
                         const std::optional<Cursor>& continueAfter) const;

    asio::awaitable<void> saveOnWorker(std::vector<Record> records) const;
    asio::awaitable<QueryResult> queryOnWorker(std::string recordType, std::size_t resultsLimit,
                                               std::optional<Cursor> continueAfter) const;

    std::filesystem::path file_;
    asio::thread_pool worker_{1};
};

} // namespace Platform
