#pragma once

#include <filesystem>
#include <system_error>

// Whether anyone but the file's owner (and the system's own accounts) may read the file: then it is no
// place for a password. A file whose permissions cannot be read counts as readable by others.
bool othersMayRead(const std::filesystem::path& file);

// Makes the file at path readable and writable by its owner alone before another library (SQLite) opens
// it by its name: with create, a missing file is created empty with that mode, so no one else ever could
// open it; an existing file that others may read (left so by an earlier program) is narrowed to its
// owner's bits. A missing file without create is no error; a symbolic link at path is left alone, as
// an error. On Windows the folder's access list rules and nothing is done.
std::error_code keepFilePrivate(const std::filesystem::path& file, bool create) noexcept;
