#pragma once

#include <filesystem>

#include <QString>

// What preparing the scratch folder found beyond the ordinary.
struct ScratchFolderOutcome {
    // "folder" was a symbolic link: the link alone was removed (nothing where it pointed was touched)
    // and a real folder made in its place.
    bool replacedLink = false;
    std::filesystem::path linkTarget;
};

// Prepares the folder the jobs write their result files into: deletes every file directly in it
// (hidden ones too) and leaves sub-folders and their contents alone; a file that cannot be deleted
// stays, silently. A missing folder is created (one level) with mode 0700, and an existing one loses any
// access by group and others, as result files are business data. The folder is never reached through a
// symbolic link: every step works relative to descriptors opened without following links, so nothing
// swapped in between a check and a deletion lets it delete files elsewhere. When the folder cannot be
// created, throws std::runtime_error "Cannot create<path>." (UTF-8).
ScratchFolderOutcome emptyOrCreateScratchFolder(const std::filesystem::path& folder);

// At start: the folder emptied or created as above; a symbolic link replaced by a real folder is said so
// in a message box.
void prepareScratchFolder(const QString& folder);
