#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

// Replaces the file at path with bytes so that a reader sees either the previous file (or none) or the
// complete new one, never a part: the bytes go to a temporary file in the same folder, created with mode
// and never readable wider than that, then renamed over path. With syncToDisk the data reaches the disk
// before the rename, so a crash or power loss also leaves the old or the new file. Whatever fails, no
// temporary file is left behind and path is untouched; the error says what failed. Never throws.
std::error_code replaceFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                      std::filesystem::perms mode, bool syncToDisk) noexcept;

// The same for a file that another library writes by its name (a zip archive): write gets the temporary
// path, where an empty file with mode already stands, and overwrites it in place, so it keeps that mode
// and a link planted at the name is never followed. An error from write, or an exception, leaves path
// untouched and no temporary file behind. Never throws.
std::error_code
replaceFileAtomicallyBy(const std::filesystem::path& path,
                        const std::function<std::error_code(const std::filesystem::path&)>& write,
                        std::filesystem::perms mode, bool syncToDisk) noexcept;

// For a name that readers open only once its writer has said it is done (a job's result page): a name
// no file holds yet is created with mode (exclusively, a link planted there never followed) and
// written in place, one change of the folder instead of a temporary file and a rename; where the name
// is taken, the file is replaced as by replaceFileAtomically, so a reader of the earlier file sees it or
// the complete new one. A failure leaves nothing at a name that was free. No flush to the disk. Never
// throws.
std::error_code writeNewOrReplaceFile(const std::filesystem::path& path, std::string_view bytes,
                                      std::filesystem::perms mode) noexcept;
