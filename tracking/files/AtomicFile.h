#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

// Replaces the file at path with bytes so that a reader sees either the previous file (or none) or the
// complete new one, never a part: the bytes go to a temporary file in the same folder, created with mode
// and never readable wider than that, then renamed over path. With syncToDisk the data reaches the disk
// before the rename, so a crash or power loss also leaves the old or the new file. Whatever fails, no
// temporary file is left behind and path is untouched; the error says what failed. Never throws.
std::error_code replaceFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                      std::filesystem::perms mode, bool syncToDisk) noexcept;
