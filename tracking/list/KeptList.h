#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// The list's identifiers, kept between runs in a file: UTF-8, one identifier a line, in list order and
// exactly as given.

struct KeptList {
    std::vector<std::u16string> identifiers;
    // The file exists but is no list this program wrote or could have: nothing of it is used.
    bool unreadable = false;
};

// A missing or empty file is an empty list. A file that cannot be read, is too large, is not UTF-8 or holds
// a line that is no identifier (13 or 14 characters once trimmed) is unreadable. Blank lines are skipped,
// and of identifiers equal once trimmed only the first counts. Never throws.
KeptList readKeptList(const std::filesystem::path& file) noexcept;

// The file's bytes for identifiers; one holding a line break or a NUL cannot be kept and is left out.
std::string keptListBytes(const std::vector<std::u16string>& identifiers);

// Replaces the file so that a crash or a full disk leaves either the old or the new list.
std::error_code writeKeptList(const std::filesystem::path& file,
                              const std::vector<std::u16string>& identifiers) noexcept;
