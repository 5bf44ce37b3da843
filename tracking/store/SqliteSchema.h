#pragma once

#include <cstdint>

#include "store/SqliteConnection.h"

// The store's tables in SQLite, and the steps that bring an older file up to them. The version lives in
// the file itself (PRAGMA user_version; 0 for a new file).
namespace store::sqlite {

// The version this program reads and writes.
std::int64_t schemaVersion();

// Brings a database of version from (below schemaVersion()) to schemaVersion(): each step in a
// transaction of its own, together with the version it reaches, so an interrupted migration resumes
// from the last step completed.
void migrate(Connection& db, std::int64_t from);

} // namespace store::sqlite
