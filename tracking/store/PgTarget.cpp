#include "store/PgTarget.h"

#include <cstring>
#include <memory>
#include <string_view>

#include <libpq-fe.h>
#include <pg_config_manual.h>

#include "text/AsciiText.h"

namespace store::pg {
namespace {

struct FreeOptions {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
using Options = std::unique_ptr<PQconninfoOption, FreeOptions>;

// libpq quotes the piece it could not read: a word of the string, a percent-encoded value, or a whole URI.
// Any of them may carry the password when the string has one, or may have one in a form not read yet.
bool mayCarryPassword(const std::string& conninfo) {
    return ascii::asciiLower(conninfo).find("password") != std::string::npos ||
           conninfo.find_first_of("@%") != std::string::npos;
}

// libpq's message on one line, and without the pieces of the string it quotes but for its own
// punctuation ("=").
std::string parseError(const char* message, bool cutQuotes) {
    std::string error;
    for (const char* c = message; *c != '\0'; ++c) {
        const char* close = cutQuotes && *c == '"' ? std::strchr(c + 1, '"') : nullptr;
        if (close != nullptr) {
            const std::string_view quoted(c + 1, static_cast<std::size_t>(close - c - 1));
            error += quoted.find_first_not_of("=:/[]") == std::string_view::npos
                         ? "\"" + std::string(quoted) + "\""
                         : std::string("\"…\"");
            c = close;
        } else if (*c == '\n' || *c == '\r' || *c == '\t') {
            error += ' ';
        } else {
            error += *c;
        }
    }
    while (!error.empty() && error.back() == ' ') {
        error.pop_back();
    }
    return error;
}

Options parse(const std::string& conninfo, std::string* error) {
    char* message = nullptr;
    Options options(PQconninfoParse(conninfo.c_str(), &message));
    if (!options) {
        if (error != nullptr) {
            *error = message != nullptr ? parseError(message, mayCarryPassword(conninfo))
                                        : std::string("out of memory");
        }
        PQfreemem(message);
    }
    return options;
}

// The option's value; empty when it is not set.
std::string valueOf(const PQconninfoOption* options, const char* keyword) {
    for (const PQconninfoOption* option = options; option != nullptr && option->keyword != nullptr;
         ++option) {
        if (std::strcmp(option->keyword, keyword) == 0) {
            return option->val != nullptr ? option->val : "";
        }
    }
    return {};
}

// A value in libpq's key=value form: always quoted, so blanks and empty values stay as they are.
std::string quoted(std::string_view value) {
    std::string out = "'";
    for (const char c : value) {
        if (c == '\'' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '\'';
    return out;
}

std::string keyValuePairs(const PQconninfoOption* options, const std::string& password) {
    std::string pairs;
    const auto add = [&pairs](const char* keyword, std::string_view value) {
        if (!pairs.empty()) {
            pairs += ' ';
        }
        pairs += keyword;
        pairs += '=';
        pairs += quoted(value);
    };
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (option->val != nullptr && std::strcmp(option->keyword, "password") != 0) {
            add(option->keyword, option->val);
        }
    }
    if (!password.empty()) {
        add("password", password);
    }
    return pairs;
}

} // namespace

ConnectionTarget describeConnection(const std::string& conninfo) {
    ConnectionTarget target;
    const Options options = parse(conninfo, &target.error);
    if (!options) {
        return target;
    }
    target.valid = true;
    // What libpq takes from the environment for what the string leaves out (PGHOST, PGUSER, the system
    // user's name, ...).
    const Options defaults(PQconndefaults());
    const auto given = [&](const char* keyword) {
        std::string value = valueOf(options.get(), keyword);
        return value.empty() ? valueOf(defaults.get(), keyword) : value;
    };
    target.host = given("host");
    if (target.host.empty()) {
        target.host = given("hostaddr");
    }
    if (target.host.empty()) {
        // The socket folder libpq was built with; none where it has no Unix sockets.
        const std::string_view socketFolder = DEFAULT_PGSOCKET_DIR;
        target.host = socketFolder.empty() ? "localhost" : socketFolder;
    }
    target.user = given("user");
    target.database = given("dbname");
    if (target.database.empty()) {
        target.database = target.user;
    }
    target.port = given("port");
    target.holdsPassword = !valueOf(options.get(), "password").empty();
    return target;
}

std::string databaseName(const std::string& conninfo) {
    const ConnectionTarget target = describeConnection(conninfo);
    return target.valid ? target.user + '@' + target.host + ':' + target.port + '/' + target.database
                        : std::string();
}

std::string withPassword(const std::string& conninfo, const std::string& password) {
    if (password.empty()) {
        return conninfo;
    }
    const Options options = parse(conninfo, nullptr);
    return options ? keyValuePairs(options.get(), password) : conninfo;
}

std::string withoutPassword(const std::string& conninfo) {
    const Options options = parse(conninfo, nullptr);
    return options && !valueOf(options.get(), "password").empty() ? keyValuePairs(options.get(), {})
                                                                  : conninfo;
}

} // namespace store::pg
