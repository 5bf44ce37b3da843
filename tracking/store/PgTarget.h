#pragma once

#include <string>

// What a libpq connection string names, read without connecting, and the same connection with a password
// that was never written into it: the settings file holds the string, the keychain the password.
namespace store::pg {

struct ConnectionTarget {
    bool valid = false;
    // libpq's words when the string cannot be read; no part of the string is quoted when it might hold a
    // password.
    std::string error;
    // Where libpq would connect and as whom, its defaults filled in where the string names none: the host
    // from PGHOST, else the default socket folder (or "localhost"); the user from PGUSER, else the
    // system user's name; the database from PGDATABASE, else the user's name. Several hosts stay one
    // comma-separated value, as the string gives them.
    std::string host;
    std::string user;
    std::string database;
    std::string port;           // libpq's default (5432, or as built) where the string names none
    bool holdsPassword = false; // the string sets a non-empty password
};

// conninfo: key=value pairs or a postgresql:// URI.
ConnectionTarget describeConnection(const std::string& conninfo);

// The database that conninfo names, as "user@host:port/database" (never a password); empty when the
// string cannot be read.
std::string databaseName(const std::string& conninfo);

// The same connection as key=value pairs with password set, every other option the string gives kept
// (TLS ones included); with an empty password, or a string that cannot be read, conninfo as it is.
std::string withPassword(const std::string& conninfo, const std::string& password);

// The same connection as key=value pairs without the password the string gives; a string without one,
// or that cannot be read, as it is.
std::string withoutPassword(const std::string& conninfo);

} // namespace store::pg
