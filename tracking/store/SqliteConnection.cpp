#include "store/SqliteConnection.h"

#include <system_error>
#include <utility>

#include <sqlite3.h>

#include "text/TextRules.h"

namespace store::sqlite {

Connection Connection::Open(const std::string& name, int flags) {
    // SQLite counts every allocation under one process-wide lock for figures this program never asks
    // for; that can only be switched off before SQLite starts, which the first connection does.
    static const int counting = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    static_cast<void>(counting); // SQLITE_MISUSE where SQLite had started already: it counts on
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    Connection connection(db); // closes the handle SQLite gives even when opening fails
    if (code != SQLITE_OK) {
        if (db == nullptr) {
            throw SqliteFailure(code, sqlite3_errstr(code));
        }
        connection.Fail(code, "opening the database");
    }
    return connection;
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        sqlite3_close(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Connection::~Connection() {
    // Every statement of the connection is finalized by then: they live in the store beside it.
    sqlite3_close(db_);
}

void Connection::Execute(const char* sql) {
    if (const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); code != SQLITE_OK) {
        Fail(code, sql);
    }
}

std::int64_t Connection::QueryInteger(const char* sql) {
    Statement statement(*this, sql);
    auto use = statement.Start();
    return use.Step() ? use.Integer(0) : 0;
}

std::string Connection::QueryText(const char* sql) {
    Statement statement(*this, sql);
    auto use = statement.Start();
    return use.Step() ? text::toUtf8(use.Text(0)) : std::string();
}

bool Connection::ReadOnly() const {
    return sqlite3_db_readonly(db_, "main") == 1;
}

std::int64_t Connection::LastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

int Connection::Changes() const {
    return sqlite3_changes(db_);
}

void Connection::Fail(int code, std::string_view doing) const {
    std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    if (const int system = db_ != nullptr ? sqlite3_system_errno(db_) : 0; system != 0) {
        message += ": " + std::system_category().message(system); // why the file could not be opened
    }
    message += " (";
    message += doing.substr(0, doing.find('\n')); // a script's first line is enough to tell which
    message += ')';
    throw SqliteFailure(code & 0xff, message);
}

Statement::Statement(Connection& connection, std::string_view sql) : connection_(connection) {
    const int code = sqlite3_prepare_v3(connection.Handle(), sql.data(), static_cast<int>(sql.size()),
                                        SQLITE_PREPARE_PERSISTENT, &statement_, nullptr);
    if (code != SQLITE_OK) {
        connection.Fail(code, sql);
    }
    // One place per parameter from the start: a place that moved would leave SQLite a dangling text.
    texts_.resize(static_cast<std::size_t>(sqlite3_bind_parameter_count(statement_)));
}

Statement::~Statement() {
    sqlite3_finalize(statement_);
}

Statement::Use::~Use() {
    sqlite3_reset(statement_.statement_);
    sqlite3_clear_bindings(statement_.statement_);
}

Statement::Use& Statement::Use::Bind(int index, std::int64_t value) {
    if (const int code = sqlite3_bind_int64(statement_.statement_, index, value); code != SQLITE_OK) {
        statement_.connection_.Fail(code, "binding a parameter");
    }
    return *this;
}

Statement::Use& Statement::Use::Bind(int index, std::optional<std::int64_t> value) {
    if (value) {
        return Bind(index, *value);
    }
    if (const int code = sqlite3_bind_null(statement_.statement_, index); code != SQLITE_OK) {
        statement_.connection_.Fail(code, "binding a parameter");
    }
    return *this;
}

Statement::Use& Statement::Use::Bind(int index, std::u16string_view value) {
    // Held by the statement until the use ends, where SQLite lets go of it: no copy of SQLite's own.
    auto& texts = statement_.texts_;
    if (index < 1 || static_cast<std::size_t>(index) > texts.size()) {
        statement_.connection_.Fail(SQLITE_RANGE, "binding a parameter");
    }
    std::string& utf8 = texts[static_cast<std::size_t>(index - 1)];
    text::assignUtf8(utf8, value);
    const int code = sqlite3_bind_text64(statement_.statement_, index, utf8.data(), utf8.size(),
                                         SQLITE_STATIC, SQLITE_UTF8);
    if (code != SQLITE_OK) {
        statement_.connection_.Fail(code, "binding a parameter");
    }
    return *this;
}

bool Statement::Use::Step() {
    const int code = sqlite3_step(statement_.statement_);
    if (code == SQLITE_ROW) {
        return true;
    }
    if (code != SQLITE_DONE) {
        statement_.connection_.Fail(code, sqlite3_sql(statement_.statement_));
    }
    return false;
}

void Statement::Use::Run() {
    while (Step()) {
    }
}

bool Statement::Use::IsNull(int column) const {
    return sqlite3_column_type(statement_.statement_, column) == SQLITE_NULL;
}

std::int64_t Statement::Use::Integer(int column) const {
    return sqlite3_column_int64(statement_.statement_, column);
}

std::optional<std::int64_t> Statement::Use::OptionalInteger(int column) const {
    if (IsNull(column)) {
        return std::nullopt;
    }
    return Integer(column);
}

std::u16string Statement::Use::Text(int column) const {
    const unsigned char* bytes = sqlite3_column_text(statement_.statement_, column);
    const int size = sqlite3_column_bytes(statement_.statement_, column); // after the text, as SQLite asks
    if (bytes == nullptr) {
        return {};
    }
    return text::fromUtf8(
        std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size)));
}

void Connection::RollBackQuietly() noexcept {
    // A failed statement may have rolled the transaction back already; then this one fails harmlessly.
    sqlite3_exec(Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace store::sqlite
