#pragma once

#include <cstdint>

#include "store/PgConnection.h"

// The store's tables on PostgreSQL, and the steps that bring an older database up to them: versions 1 and
// 2 as the SQLite file's (store/SqliteSchema.h), in PostgreSQL's types; from 3 on, what only a shared
// database has. The version lives in a table of one row, schema_version; a database without it is at
// version 0.
namespace store::pg {

// The version this program reads and writes.
std::int64_t schemaVersion();

// Brings the database up to schemaVersion(), in one transaction that holds an advisory lock on a key of
// this program's own: desks that start together take turns, and only the first one runs the steps (the
// others find the tables in place). Returns the version found; one above schemaVersion() is left as it
// is. A failed step leaves the database as it was.
std::int64_t migrate(Connection& db);

} // namespace store::pg
