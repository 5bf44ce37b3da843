#include "store/PgConnection.h"

#include <charconv>
#include <cstring>
#include <utility>

#include <libpq-fe.h>

#include "text/TextRules.h"

namespace store::pg {
namespace {

// Without a timeout of its own, a server that is away over TCP holds the store's thread for minutes.
// The connection string may set another.
constexpr const char* kConnectTimeoutSeconds = "10";

// Passwords shorter than this are not cut out of messages: that would cut ordinary words apart, and
// libpq never quotes a password it has parsed.
constexpr std::size_t kShortestPasswordCut = 4;

std::string utf8(std::u16string_view value) {
    if (value.find(u'\0') == std::u16string_view::npos) {
        return text::toUtf8(value);
    }
    std::u16string replaced(value);
    for (char16_t& c : replaced) {
        if (c == u'\0') {
            c = u'\uFFFD';
        }
    }
    return text::toUtf8(replaced);
}

// libpq's messages run over lines ("...failed: ...\n\tIs the server running...?\n"): one line for ours.
std::string oneLine(std::string message) {
    std::string line;
    bool blank = false;
    for (const char c : message) {
        if (c == '\n' || c == '\t' || c == '\r' || c == ' ') {
            blank = !line.empty();
            continue;
        }
        if (blank) {
            line += ' ';
            blank = false;
        }
        line += c;
    }
    return line;
}

std::string withoutPassword(std::string message, const std::string& password) {
    if (password.size() < kShortestPasswordCut) {
        return message;
    }
    for (std::size_t at = message.find(password); at != std::string::npos;
         at = message.find(password, at + 3)) {
        message.replace(at, password.size(), "***");
    }
    return message;
}

std::int64_t parseInteger(const char* value, int length) {
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(value, value + length, number);
    if (error != std::errc() || end != value + length) {
        throw PgFailure({}, "not a whole number: " + std::string(value, static_cast<std::size_t>(length)));
    }
    return number;
}

} // namespace

Params& Params::Add(std::int64_t value) {
    values_.emplace_back(std::to_string(value));
    return *this;
}

Params& Params::Add(std::optional<std::int64_t> value) {
    return value ? Add(*value) : AddNull();
}

Params& Params::Add(bool value) {
    values_.emplace_back(value ? "true" : "false");
    return *this;
}

Params& Params::Add(std::u16string_view value) {
    values_.emplace_back(utf8(value));
    return *this;
}

Params& Params::AddNull() {
    values_.emplace_back(std::nullopt);
    return *this;
}

Params& Params::AddArray(const std::vector<std::u16string_view>& values) {
    std::string array = "{";
    for (const std::u16string_view value : values) {
        if (array.size() > 1) {
            array += ',';
        }
        array += '"';
        for (const char c : utf8(value)) {
            if (c == '"' || c == '\\') {
                array += '\\';
            }
            array += c;
        }
        array += '"';
    }
    array += '}';
    values_.emplace_back(std::move(array));
    return *this;
}

Params& Params::AddArray(const std::vector<std::optional<std::int64_t>>& values) {
    std::string array = "{";
    for (const std::optional<std::int64_t>& value : values) {
        if (array.size() > 1) {
            array += ',';
        }
        array += value ? std::to_string(*value) : "NULL";
    }
    array += '}';
    values_.emplace_back(std::move(array));
    return *this;
}

void Result::Free::operator()(pg_result* result) const {
    PQclear(result);
}

int Result::Rows() const {
    return PQntuples(result_.get());
}

bool Result::IsNull(int row, int column) const {
    return PQgetisnull(result_.get(), row, column) == 1;
}

std::int64_t Result::Integer(int row, int column) const {
    return parseInteger(PQgetvalue(result_.get(), row, column), PQgetlength(result_.get(), row, column));
}

std::optional<std::int64_t> Result::OptionalInteger(int row, int column) const {
    if (IsNull(row, column)) {
        return std::nullopt;
    }
    return Integer(row, column);
}

bool Result::Boolean(int row, int column) const {
    return PQgetvalue(result_.get(), row, column)[0] == 't';
}

std::u16string Result::Text(int row, int column) const {
    return text::fromUtf8(Utf8(row, column));
}

std::string Result::Utf8(int row, int column) const {
    return std::string(PQgetvalue(result_.get(), row, column),
                       static_cast<std::size_t>(PQgetlength(result_.get(), row, column)));
}

std::int64_t Result::Affected() const {
    const char* count = PQcmdTuples(result_.get());
    const int length = static_cast<int>(std::strlen(count));
    return length == 0 ? 0 : parseInteger(count, length);
}

void Connection::Finish::operator()(pg_conn* connection) const {
    PQfinish(connection);
}

Connection Connection::Open(const std::string& connection) {
    char* parseError = nullptr;
    PQconninfoOption* options = PQconninfoParse(connection.c_str(), &parseError);
    if (options == nullptr) {
        // libpq's words here quote the string, and so perhaps its password.
        PQfreemem(parseError);
        throw PgFailure({}, "the connection string cannot be read (key=value pairs or a postgresql:// URI)");
    }
    std::string password;
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (std::strcmp(option->keyword, "password") == 0 && option->val != nullptr) {
            password = option->val;
        }
    }
    PQconninfoFree(options);

    // Keywords are taken in order, the last one of a name winning: the string may change the timeout and
    // the name the server shows, never the encoding.
    const char* const keywords[] = {"connect_timeout", "application_name", "dbname", "client_encoding",
                                    nullptr};
    const char* const values[] = {kConnectTimeoutSeconds, "rpo-tracker", connection.c_str(), "UTF8", nullptr};
    Connection opened(PQconnectdbParams(keywords, values, 1), std::move(password));
    if (opened.Handle() == nullptr) {
        throw PgFailure({}, "out of memory for a connection");
    }
    if (PQstatus(opened.Handle()) != CONNECTION_OK) {
        opened.Fail(nullptr, "connecting");
    }
    PQsetNoticeProcessor(
        opened.Handle(), [](void*, const char*) {}, nullptr);
    return opened;
}

Result Connection::Execute(const char* sql) {
    ++statements_;
    Result result(PQexec(Handle(), sql));
    const ExecStatusType status = PQresultStatus(result.result_.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        Fail(result.result_.get(), sql);
    }
    return result;
}

Result Connection::Query(const char* sql, const Params& params) {
    std::vector<const char*> values;
    values.reserve(params.values_.size());
    for (const std::optional<std::string>& value : params.values_) {
        values.push_back(value ? value->c_str() : nullptr);
    }
    ++statements_;
    Result result(PQexecParams(Handle(), sql, static_cast<int>(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0));
    const ExecStatusType status = PQresultStatus(result.result_.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        Fail(result.result_.get(), sql);
    }
    return result;
}

bool Connection::Lost() const {
    return PQstatus(Handle()) == CONNECTION_BAD;
}

void Connection::Reconnect() {
    PQreset(Handle());
    if (PQstatus(Handle()) != CONNECTION_OK) {
        Fail(nullptr, "connecting again");
    }
}

std::u16string Connection::Describe() const {
    const auto part = [](const char* value) { return std::string(value != nullptr ? value : ""); };
    return text::fromUtf8(part(PQdb(Handle())) + " (" + part(PQuser(Handle())) + "@" +
                          part(PQhost(Handle())) + ":" + part(PQport(Handle())) + ")");
}

int Connection::ServerProcess() const {
    return PQbackendPID(Handle());
}

int Connection::Socket() const {
    return PQsocket(Handle());
}

void Connection::Fail(pg_result* result, std::string_view doing) const {
    std::string state;
    std::string message;
    if (result != nullptr) {
        if (const char* code = PQresultErrorField(result, PG_DIAG_SQLSTATE)) {
            state = code;
        }
        message = PQresultErrorMessage(result);
    }
    if (message.empty()) {
        message = PQerrorMessage(Handle()); // no result at all: the connection's own failure
    }
    message = oneLine(std::move(message));
    message += " (";
    message +=
        oneLine(std::string(doing.substr(0, doing.find('\n', 1)))); // a script's first line tells which
    message += ')';
    throw PgFailure(std::move(state), withoutPassword(std::move(message), password_));
}

bool connectionLost(const StoreFailure& failure) {
    const auto* pgFailure = dynamic_cast<const PgFailure*>(&failure);
    if (pgFailure == nullptr) {
        return false;
    }
    const std::string& state = pgFailure->sqlState();
    return state.empty() || state.starts_with("08") || state.starts_with("57P");
}

void Connection::RollBackQuietly() noexcept {
    // On a lost connection this fails too, harmlessly: the server has rolled back already.
    PQclear(PQexec(Handle(), "ROLLBACK"));
}

} // namespace store::pg
