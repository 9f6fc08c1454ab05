/*
 * Wraps one SQLite connection. It opens an existing file read-write, prepares statements, runs
 * plain SQL and offers a Transaction that rolls back on destruction unless committed. Every
 * failure throws Failure, which carries the extended result code and SQLite's message. Statements
 * keep the raw connection pointer to read error details, so they rely on the connection staying
 * open.
 */
#include "Platform/SqliteConnection.hpp"

#include <limits>

namespace Platform {

namespace {

// SQLite takes lengths as int. A larger size throws SQLITE_TOOBIG instead of turning into a
// negative length.
int checkedLength(std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw SqliteConnection::Failure(SQLITE_TOOBIG, "value too large to bind");
    }
    return static_cast<int>(size);
}

} // namespace

SqliteConnection::Failure::Failure(int code, const std::string& message)
    : std::runtime_error("SQLite error " + std::to_string(code) + ": " + message),
      resultCode(code) {
}

SqliteConnection::SqliteConnection(const std::filesystem::path& file) {
    sqlite3* raw = nullptr;
    // Without a create flag, the file must already exist. NOFOLLOW refuses a path that is a
    // symbolic link. NOMUTEX leaves SQLite without its own locking, so the connection must be used
    // by one thread at a time.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;
    const int result = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
    // The handle is kept before the check, because SQLite can return one even when opening fails,
    // and that handle supplies the error message.
    connection_.reset(raw);
    if (result != SQLITE_OK) {
        const std::string message = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(result);
        throw Failure(raw ? sqlite3_extended_errcode(raw) : result,
                      message + " (" + file.string() + ")");
    }
    // Extended codes make every later Failure carry the detailed result code and not only its
    // primary class.
    sqlite3_extended_result_codes(raw, 1);
    // Waits up to 5000 ms on a locked database before a call fails with a busy error.
    sqlite3_busy_timeout(raw, 5000);
}

SqliteConnection::Statement SqliteConnection::prepare(std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    const int result =
        sqlite3_prepare_v2(connection_.get(), sql.data(), checkedLength(sql.size()), &raw, nullptr);
    // The raw statement is wrapped before the check, so a failed prepare still hands any statement
    // it returned to an owner.
    Statement statement(connection_.get(), raw);
    statement.check(result);
    return statement;
}

void SqliteConnection::execute(const std::string& sql) {
    char* rawMessage = nullptr;
    // SQLite's error message is allocated by SQLite and freed through the unique_ptr on both
    // paths, including when Failure is thrown.
    const int result = sqlite3_exec(connection_.get(), sql.c_str(), nullptr, nullptr, &rawMessage);
    const std::unique_ptr<char, decltype(&sqlite3_free)> message(rawMessage, &sqlite3_free);
    if (result != SQLITE_OK) {
        throw Failure(sqlite3_extended_errcode(connection_.get()),
                      message ? message.get() : sqlite3_errstr(result));
    }
}

SqliteConnection::Statement::Statement(sqlite3* connection, sqlite3_stmt* statement)
    : connection_(connection), statement_(statement) {
}

void SqliteConnection::Statement::check(int resultCode) const {
    if (resultCode != SQLITE_OK) {
        throw Failure(sqlite3_extended_errcode(connection_), sqlite3_errmsg(connection_));
    }
}

void SqliteConnection::Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive the bind.
    check(sqlite3_bind_text(statement_.get(), index, text.data(), checkedLength(text.size()),
                            SQLITE_TRANSIENT));
}

void SqliteConnection::Statement::bind(int index, std::int64_t number) {
    check(sqlite3_bind_int64(statement_.get(), index, number));
}

void SqliteConnection::Statement::bind(int index, std::span<const std::uint8_t> bytes) {
    // A null pointer would bind SQL NULL, so an empty byte string is bound as a zero-length blob.
    if (bytes.empty()) {
        check(sqlite3_bind_zeroblob(statement_.get(), index, 0));
        return;
    }
    check(sqlite3_bind_blob(statement_.get(), index, bytes.data(), checkedLength(bytes.size()),
                            SQLITE_TRANSIENT));
}

bool SqliteConnection::Statement::step() {
    const int result = sqlite3_step(statement_.get());
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result == SQLITE_DONE) {
        return false;
    }
    // Any result other than a row or completion throws, for example a busy error after the timeout
    // has run out.
    throw Failure(sqlite3_extended_errcode(connection_), sqlite3_errmsg(connection_));
}

void SqliteConnection::Statement::reset() {
    // Resetting and clearing the bindings lets the statement run again with every parameter back
    // to NULL.
    sqlite3_reset(statement_.get());
    sqlite3_clear_bindings(statement_.get());
}

int SqliteConnection::Statement::columnType(int column) const {
    return sqlite3_column_type(statement_.get(), column);
}

std::string SqliteConnection::Statement::columnText(int column) const {
    const auto* text = sqlite3_column_text(statement_.get(), column);
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column));
    // A NULL value has no text pointer and returns an empty string, like an empty text.
    // columnType() tells the two apart.
    return text ? std::string(reinterpret_cast<const char*>(text), size) : std::string();
}

std::int64_t SqliteConnection::Statement::columnInteger(int column) const {
    return sqlite3_column_int64(statement_.get(), column);
}

std::vector<std::uint8_t> SqliteConnection::Statement::columnBytes(int column) const {
    const auto* bytes =
        static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_.get(), column));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column));
    // An empty blob, like a NULL value, comes back with no pointer and gives an empty vector.
    return bytes ? std::vector<std::uint8_t>(bytes, bytes + size) : std::vector<std::uint8_t>();
}

SqliteConnection::Transaction::Transaction(SqliteConnection& connection) : connection_(connection) {
    // IMMEDIATE takes the write lock at once, so contention shows up here, after the busy timeout,
    // and not at the first write.
    connection_.execute("BEGIN IMMEDIATE");
}

SqliteConnection::Transaction::~Transaction() {
    if (!finished_) {
        // A rollback error is ignored, so the destructor never throws.
        sqlite3_exec(connection_.connection_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void SqliteConnection::Transaction::commit() {
    // finished_ is set only after COMMIT succeeds. If COMMIT throws, the destructor still rolls
    // back.
    connection_.execute("COMMIT");
    finished_ = true;
}

} // namespace Platform
