#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/SqlTransaction.h"
#include "store/StoreFailure.h"

struct pg_conn;
struct pg_result;

// A thin layer over libpq: an owned connection, results freed with their owner, and transactions that
// roll back unless committed. Values travel only as parameters ($1, $2, ...), in text form and UTF-8;
// no value is ever written into a statement's text. Errors throw PgFailure with libpq's or the server's
// words, never the connection string's password.
namespace store::pg {

class PgFailure : public StoreFailure {
public:
    PgFailure(std::string sqlState, const std::string& message)
        : StoreFailure(message), sqlState_(std::move(sqlState)) {}
    // The server's SQLSTATE ("40P01", "42P01", ...); empty when no server answered.
    const std::string& sqlState() const { return sqlState_; }

private:
    std::string sqlState_;
};

// A server that does not answer a call within this long counts as gone: a hung host, or a network that
// drops packets, sends nothing, and TCP alone would wait for many minutes. The connection is then closed,
// never used again. Connecting waits for connect_timeout instead.
inline constexpr std::chrono::milliseconds kAnswerTimeout = std::chrono::seconds(3);

// The failure of a call the server did not answer in time, or one given up because the calling thread
// was interrupted (InterruptedBy): a connection lost.
class SilentServer : public PgFailure {
public:
    explicit SilentServer(const std::string& message) : PgFailure({}, message) {}
};

// While one lives, every wait of its thread's connections for the server (connecting, or a call's answer)
// ends as SilentServer once the descriptor can be read: a thread that is to stop does not wait for a
// server that stopped answering. Not nested.
class InterruptedBy {
public:
    explicit InterruptedBy(int descriptor);
    ~InterruptedBy();
    InterruptedBy(const InterruptedBy&) = delete;
    InterruptedBy& operator=(const InterruptedBy&) = delete;
};

// Whether the failure means the server went, or could not be reached, rather than that it refused what
// was asked: no answer at all, a connection exception (class 08), or the server shutting down or not yet
// up (57P01 to 57P03). What it refused, it would refuse again.
bool connectionLost(const StoreFailure& failure);

// The values of a statement's parameters, $1 first. PostgreSQL's text holds no U+0000: one is sent as
// U+FFFD, as a page's stray NUL should not cost its whole batch.
class Params {
public:
    Params& Add(std::int64_t value);
    Params& Add(std::optional<std::int64_t> value);
    Params& Add(bool value);
    Params& Add(std::u16string_view value);
    // Not taken for a bool.
    Params& Add(const char16_t* value) { return Add(std::u16string_view(value)); }
    Params& AddNull();
    // An array in PostgreSQL's literal form, for "= ANY($n::text[])" and unnest(): every element quoted,
    // so no value is read as NULL or splits the array.
    Params& AddArray(const std::vector<std::u16string_view>& values);
    Params& AddArray(const std::vector<std::optional<std::int64_t>>& values);

    std::size_t Count() const { return values_.size(); }

private:
    friend class Connection;
    std::vector<std::optional<std::string>> values_;
};

// A query's rows. Rows and columns count from 0; values are read from their text form.
class Result {
public:
    int Rows() const;
    bool IsNull(int row, int column) const;
    std::int64_t Integer(int row, int column) const;
    std::optional<std::int64_t> OptionalInteger(int row, int column) const;
    bool Boolean(int row, int column) const;
    std::u16string Text(int row, int column) const;
    std::string Utf8(int row, int column) const;
    // How many rows an INSERT, UPDATE or DELETE touched.
    std::int64_t Affected() const;

    // One row, read by its columns alone.
    class Row {
    public:
        bool IsNull(int column) const { return result_.IsNull(row_, column); }
        std::int64_t Integer(int column) const { return result_.Integer(row_, column); }
        std::optional<std::int64_t> OptionalInteger(int column) const {
            return result_.OptionalInteger(row_, column);
        }
        bool Boolean(int column) const { return result_.Boolean(row_, column); }
        std::u16string Text(int column) const { return result_.Text(row_, column); }

    private:
        friend class Result;
        Row(const Result& result, int row) : result_(result), row_(row) {}

        const Result& result_;
        int row_;
    };
    Row At(int row) const { return Row(*this, row); }

private:
    friend class Connection;
    struct Free {
        void operator()(pg_result* result) const;
    };
    explicit Result(pg_result* result) : result_(result) {}

    std::unique_ptr<pg_result, Free> result_;
};

class Connection {
public:
    // connection: a libpq connection string, key=value or a postgresql:// URI. Client text is UTF-8
    // whatever the string says; the server's notices are dropped rather than written to stderr.
    static Connection Open(const std::string& connection);

    // Runs SQL without parameters: one statement or several (a migration's script).
    Result Execute(const char* sql);
    Result Query(const char* sql, const Params& params = {});

    // Whether the server has gone since the last call (a restart, a dropped network): the next call
    // would fail until Reconnect.
    bool Lost() const;
    // Connects again with the same settings; throws PgFailure when the server still cannot be reached.
    void Reconnect();

    // The database, its user and server, for the user's messages: never the password.
    std::u16string Describe() const;
    // The server process that serves this connection, as notifications name their sender.
    int ServerProcess() const;
    // The socket the connection talks through, for a wait on it; -1 when there is none.
    int Socket() const;
    // How many statements this connection has sent, each one round trip to the server: what a piece of
    // work costs, for the benchmarks.
    std::uint64_t Statements() const { return statements_; }
    pg_conn* Handle() const { return connection_.get(); }
    // Rolls the open transaction back, whatever becomes of it: for SqlTransaction.
    void RollBackQuietly() noexcept;
    // Throws PgFailure with the connection's own last error, and what was being done.
    [[noreturn]] void Fail(std::string_view doing) const { Fail(nullptr, doing); }

private:
    struct Finish {
        void operator()(pg_conn* connection) const;
    };
    Connection(pg_conn* connection, std::string password)
        : connection_(connection), password_(std::move(password)) {}

    [[noreturn]] void Fail(pg_result* result, std::string_view doing) const;
    // Drives a connection being made (PQconnectStart, or PQresetStart: reset) to its end, within
    // connect_timeout.
    void Complete(std::string_view doing, bool reset);
    // Waits for the socket to be ready for events, until deadline; throws SilentServer after it.
    void Wait(short events, std::chrono::steady_clock::time_point deadline, std::string_view doing);
    // The sent call's result, or its first failure; every wait bounded by kAnswerTimeout.
    Result Answer(std::string_view doing);

    std::unique_ptr<pg_conn, Finish> connection_;
    std::string password_; // kept only to be cut out of libpq's messages
    std::uint64_t statements_ = 0;
    bool silent_ = false; // a call went unanswered: the connection is not used again
};

// Rolled back unless committed, READ COMMITTED.
class Transaction : public SqlTransaction<Connection> {
public:
    explicit Transaction(Connection& connection) : SqlTransaction(connection, "BEGIN") {}
};

} // namespace store::pg
