#pragma once

#include <filesystem>

// Prepares the folder the jobs write their result files into: deletes every file directly in it
// (hidden ones too) and leaves sub-folders and their contents alone; a file that cannot be deleted
// stays, silently. A missing folder is created (one level); when that fails, throws
// std::runtime_error "Cannot create<path>." (UTF-8).
void emptyOrCreateScratchFolder(const std::filesystem::path& folder);
