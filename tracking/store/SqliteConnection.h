#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/SqlTransaction.h"
#include "store/StoreFailure.h"

struct sqlite3;
struct sqlite3_stmt;

// A thin layer over SQLite's C interface: an owned connection, statements prepared once and reused, and
// transactions that roll back unless committed. Errors throw SqliteFailure.
namespace store::sqlite {

class SqliteFailure : public StoreFailure {
public:
    SqliteFailure(int code, const std::string& message) : StoreFailure(message), code_(code) {}
    // The primary result code (SQLITE_CORRUPT, SQLITE_CANTOPEN, ...).
    int code() const { return code_; }

private:
    int code_;
};

class Connection {
public:
    // name: a file's path in UTF-8, or ":memory:". flags: SQLite's SQLITE_OPEN_* flags.
    static Connection Open(const std::string& name, int flags);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    ~Connection();

    // Runs SQL without results (one or more statements).
    void Execute(const char* sql);
    // The first column of the first row of a query without parameters.
    std::int64_t QueryInteger(const char* sql);
    std::string QueryText(const char* sql);
    // Whether the file could only be opened for reading.
    bool ReadOnly() const;
    std::int64_t LastInsertId() const;
    int Changes() const;

    sqlite3* Handle() const { return db_; }
    // Rolls the open transaction back, whatever becomes of it: for SqlTransaction.
    void RollBackQuietly() noexcept;
    // Throws the connection's last error, with what was being done.
    [[noreturn]] void Fail(int code, std::string_view doing) const;

private:
    explicit Connection(sqlite3* db) : db_(db) {}

    sqlite3* db_ = nullptr;
};

// A statement prepared once for its connection's lifetime. Use() binds and steps it; the statement is
// reset when the use ends, so no read stays open between calls.
class Statement {
public:
    Statement(Connection& connection, std::string_view sql);
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    class Use {
    public:
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        ~Use();

        // Parameters count from 1; text is bound as UTF-8, a missing value as NULL. A parameter left
        // unbound is NULL.
        Use& Bind(int index, std::int64_t value);
        Use& Bind(int index, std::optional<std::int64_t> value);
        Use& Bind(int index, std::u16string_view value);

        // Runs to the next row: true when there is one, false when done.
        bool Step();
        // Runs a statement that returns no rows.
        void Run();

        // Columns of the current row count from 0.
        bool IsNull(int column) const;
        std::int64_t Integer(int column) const;
        std::optional<std::int64_t> OptionalInteger(int column) const;
        std::u16string Text(int column) const;

    private:
        friend class Statement;
        explicit Use(Statement& statement) : statement_(statement) {}

        Statement& statement_;
    };

    Use Start() { return Use(*this); }

private:
    Connection& connection_;
    sqlite3_stmt* statement_ = nullptr;
    // The bound texts in UTF-8, by parameter, until the use ends; their memory serves the next use.
    std::vector<std::string> texts_;
};

// Rolled back unless committed. A write transaction takes the write lock at its start (BEGIN IMMEDIATE),
// so a busy database waits there, within the busy timeout, rather than failing halfway. A read
// transaction holds one snapshot for many statements, and takes the file's locks once for all of them.
class Transaction : public SqlTransaction<Connection> {
public:
    enum class Kind { read, write };

    explicit Transaction(Connection& connection, Kind kind = Kind::write)
        : SqlTransaction(connection, kind == Kind::write ? "BEGIN IMMEDIATE" : "BEGIN") {}
};

} // namespace store::sqlite
