#include "store/PgConnection.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include <libpq-fe.h>
#include <poll.h>

#include "text/TextRules.h"

namespace store::pg {
namespace {

// Without a timeout of its own, a server that is away over TCP holds the store's thread for minutes.
// The connection string may set another.
constexpr const char* kConnectTimeoutSeconds = "10";
constexpr std::chrono::seconds kConnectTimeout(10);

// Over TCP, a connection whose server host went silent is found out by the system too: probes after 10 s
// idle (a listening connection sleeps that long), and sent data unacknowledged for 15 s ends it. The
// connection string may set others.
constexpr const char* kKeepalivesIdleSeconds = "10";
constexpr const char* kKeepalivesIntervalSeconds = "5";
constexpr const char* kKeepalivesCount = "3";
constexpr const char* kTcpUserTimeoutMilliseconds = "15000";

thread_local int tInterrupt = -1;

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

    // Keywords are taken in order, the last one of a name winning: the string may change the timeouts and
    // the name the server shows, never the encoding.
    const char* const keywords[] = {
        "connect_timeout",  "keepalives",       "keepalives_idle", "keepalives_interval", "keepalives_count",
        "tcp_user_timeout", "application_name", "dbname",          "client_encoding",     nullptr};
    const char* const values[] = {kConnectTimeoutSeconds,
                                  "1",
                                  kKeepalivesIdleSeconds,
                                  kKeepalivesIntervalSeconds,
                                  kKeepalivesCount,
                                  kTcpUserTimeoutMilliseconds,
                                  "rpo-tracker",
                                  connection.c_str(),
                                  "UTF8",
                                  nullptr};
    // Made without blocking, so that connect_timeout and an interruption bound every wait of it.
    Connection opened(PQconnectStartParams(keywords, values, 1), std::move(password));
    if (opened.Handle() == nullptr) {
        throw PgFailure({}, "out of memory for a connection");
    }
    opened.Complete("connecting", false);
    PQsetNoticeProcessor(
        opened.Handle(), [](void*, const char*) {}, nullptr);
    return opened;
}

void Connection::Complete(std::string_view doing, bool reset) {
    if (PQstatus(Handle()) == CONNECTION_BAD) {
        Fail(nullptr, doing);
    }
    // libpq's own rule: nothing, zero or less is "wait forever", which this program never does.
    std::chrono::seconds timeout = kConnectTimeout;
    PQconninfoOption* options = PQconninfo(Handle());
    for (const PQconninfoOption* option = options; option != nullptr && option->keyword != nullptr;
         ++option) {
        if (std::strcmp(option->keyword, "connect_timeout") == 0 && option->val != nullptr) {
            int seconds = 0;
            const char* end = option->val + std::strlen(option->val);
            if (std::from_chars(option->val, end, seconds).ptr == end && seconds > 0) {
                timeout = std::chrono::seconds(std::max(seconds, 2));
            }
        }
    }
    PQconninfoFree(options);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (PostgresPollingStatusType polling = PGRES_POLLING_WRITING;;) {
        if (polling == PGRES_POLLING_OK) {
            break;
        }
        if (polling == PGRES_POLLING_FAILED) {
            Fail(nullptr, doing);
        }
        Wait(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline, doing);
        polling = reset ? PQresetPoll(Handle()) : PQconnectPoll(Handle());
    }
    // Sends never block either: Answer waits for the socket, within its bound.
    if (PQsetnonblocking(Handle(), 1) != 0) {
        Fail(nullptr, doing);
    }
    silent_ = false;
}

void Connection::Wait(short events, std::chrono::steady_clock::time_point deadline, std::string_view doing) {
    const int socket = PQsocket(Handle());
    if (socket < 0) {
        Fail(nullptr, doing);
    }
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            silent_ = true;
            throw SilentServer("the server did not answer in time (" +
                               oneLine(std::string(doing.substr(0, doing.find('\n', 1)))) + ")");
        }
        pollfd waits[2] = {{socket, events, 0}, {tInterrupt, POLLIN, 0}};
        const int ready =
            ::poll(waits, tInterrupt >= 0 ? 2 : 1, static_cast<int>(std::min<std::int64_t>(left, 60000)));
        if (ready < 0 && errno != EINTR) {
            throw PgFailure({}, std::string("waiting for the server: ") + std::strerror(errno));
        }
        if (ready > 0 && tInterrupt >= 0 && waits[1].revents != 0) {
            silent_ = true;
            throw SilentServer("given up: the program is closing");
        }
        if (ready > 0 && waits[0].revents != 0) {
            return;
        }
    }
}

Result Connection::Answer(std::string_view doing) {
    const auto bound = [] { return std::chrono::steady_clock::now() + kAnswerTimeout; };
    for (int flushed = PQflush(Handle()); flushed != 0; flushed = PQflush(Handle())) {
        if (flushed < 0) {
            Fail(nullptr, doing);
        }
        // libpq's rule: while a send waits, what the server sends is read, or both could wait forever.
        Wait(POLLOUT | POLLIN, bound(), doing);
        if (PQconsumeInput(Handle()) == 0) {
            Fail(nullptr, doing);
        }
    }
    Result kept(nullptr);
    const auto failed = [](pg_result* result) {
        const ExecStatusType status = PQresultStatus(result);
        return status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
    };
    for (;;) {
        // Each wait is bounded, not the whole: a long answer that keeps coming is no silent server.
        while (PQisBusy(Handle()) != 0) {
            Wait(POLLIN, bound(), doing);
            if (PQconsumeInput(Handle()) == 0) {
                Fail(nullptr, doing);
            }
        }
        pg_result* next = PQgetResult(Handle());
        if (next == nullptr) {
            break;
        }
        if (kept.result_ && failed(kept.result_.get())) {
            PQclear(next); // the first failure stands, as a script stops at it
        } else {
            kept.result_.reset(next);
        }
    }
    if (!kept.result_ || failed(kept.result_.get())) {
        Fail(kept.result_.get(), doing);
    }
    return kept;
}

Result Connection::Execute(const char* sql) {
    if (silent_) {
        throw SilentServer(std::string("the connection was given up (") + oneLine(sql) + ")");
    }
    ++statements_;
    if (PQsendQuery(Handle(), sql) == 0) {
        Fail(nullptr, sql);
    }
    return Answer(sql);
}

Result Connection::Query(const char* sql, const Params& params) {
    if (silent_) {
        throw SilentServer(std::string("the connection was given up (") + oneLine(sql) + ")");
    }
    std::vector<const char*> values;
    values.reserve(params.values_.size());
    for (const std::optional<std::string>& value : params.values_) {
        values.push_back(value ? value->c_str() : nullptr);
    }
    ++statements_;
    if (PQsendQueryParams(Handle(), sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                          nullptr, 0) == 0) {
        Fail(nullptr, sql);
    }
    return Answer(sql);
}

bool Connection::Lost() const {
    return silent_ || PQstatus(Handle()) == CONNECTION_BAD;
}

void Connection::Reconnect() {
    if (PQresetStart(Handle()) == 0) {
        Fail(nullptr, "connecting again");
    }
    Complete("connecting again", true);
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
    // On a lost connection the server has rolled back already; a silent one is not waited for again.
    if (Lost()) {
        return;
    }
    try {
        Execute("ROLLBACK");
    } catch (const StoreFailure&) {
        // The connection is lost then, and the server rolls back.
    }
}

InterruptedBy::InterruptedBy(int descriptor) {
    tInterrupt = descriptor;
}

InterruptedBy::~InterruptedBy() {
    tInterrupt = -1;
}

} // namespace store::pg
