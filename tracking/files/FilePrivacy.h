#pragma once

#include <filesystem>

// Whether anyone but the file's owner (and the system's own accounts) may read the file: then it is no
// place for a password. A file whose permissions cannot be read counts as readable by others.
bool othersMayRead(const std::filesystem::path& file);
