#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// One open SQLite connection with prepared, parameterised statements. Not shared between threads.
class SqliteConnection {
public:
    // A failed SQLite call: the extended result code and SQLite's own message.
    class Failure : public std::runtime_error {
    public:
        Failure(int resultCode, const std::string& message);
        int resultCode;
        int primaryCode() const { return resultCode & 0xff; }
    };

    class Statement {
    public:
        void bind(int index, std::string_view text);
        void bind(int index, std::int64_t number);
        void bind(int index, std::span<const std::uint8_t> bytes);

        // Advances to the next row; false once the statement is done.
        bool step();
        // Makes the statement ready to run again with new values.
        void reset();

        int columnType(int column) const;
        std::string columnText(int column) const;
        std::int64_t columnInteger(int column) const;
        std::vector<std::uint8_t> columnBytes(int column) const;

    private:
        friend class SqliteConnection;
        struct Finalizer {
            void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
        };
        Statement(sqlite3* connection, sqlite3_stmt* statement);
        void check(int resultCode) const;

        sqlite3* connection_;
        std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
    };

    // Rolls back unless committed.
    class Transaction {
    public:
        explicit Transaction(SqliteConnection& connection);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        SqliteConnection& connection_;
        bool finished_ = false;
    };

    // Opens an existing file for reading and writing; never creates it and never follows a
    // symbolic link.
    explicit SqliteConnection(const std::filesystem::path& file);

    Statement prepare(std::string_view sql);
    // Runs fixed SQL text, which may hold several statements; values always go through prepare.
    void execute(const std::string& sql);

private:
    struct Closer {
        void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
    };
    std::unique_ptr<sqlite3, Closer> connection_;
};

} // namespace Platform
