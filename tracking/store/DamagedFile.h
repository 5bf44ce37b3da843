#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "store/ItemRecord.h"

namespace store {

// Moves a damaged database file aside, with the journals beside it (-wal, -shm, -journal), so that a new
// database can take its name while the old one stays for whoever wants to rescue it:
// "<name>.damaged-<yyyy-MM-dd>" (the local date of now), then "-2", "-3" ... after the date while that name
// is taken. Returns the path it now has; on failure an empty path and the error, with whatever was moved put
// back where possible.
std::filesystem::path moveDamagedAside(const std::filesystem::path& file, UnixSeconds now,
                                       std::error_code& error);

// The path of a file SQLite keeps beside a database: "-wal", "-shm", "-journal".
std::filesystem::path besideFile(const std::filesystem::path& file, std::string_view suffix);

} // namespace store
