#include "ResultFile.h"

#include <filesystem>
#include <string>

#include "AtomicFile.h"
#include "CharsetDecoding.h"
#include "TextRules.h"

bool WriteResultFile(std::u16string_view path, const LineList& content) noexcept {
    try {
        const std::string bytes = encodeWindows1251(content.text());
        // The native path of this platform is UTF-8 bytes.
        const std::filesystem::path file(text::toUtf8(path));
        // A reader of the path (an older wait of the same entry) sees the previous file or the whole new
        // one. The page is only the user's: owner read and write. Scratch data: no flush to the disk.
        return !replaceFileAtomically(
            file, bytes, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, false);
    } catch (...) {
        return false;
    }
}
