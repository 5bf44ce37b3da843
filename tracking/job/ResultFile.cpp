#include "job/ResultFile.h"

#include <filesystem>
#include <string>

#include "files/AtomicFile.h"
#include "text/CharsetDecoding.h"
#include "text/TextRules.h"

bool WriteResultFile(std::u16string_view path, const LineList& content) noexcept {
    try {
        // Encoded item by item: the page is not held as one text besides its bytes.
        std::string bytes;
        bytes.reserve(content.textSize());
        for (const auto item : content) {
            appendWindows1251(bytes, item);
            bytes += "\r\n";
        }
        // The native path of this platform is UTF-8 bytes.
        const std::filesystem::path file(text::toUtf8(path));
        // Its readers wait for the job's end, so a fresh name is written in place, with one change of the
        // scratch folder that a thousand jobs share; a name drawn again while an older wait of the same
        // entry may read it is replaced whole. The page is only the user's: owner read and write.
        return !writeNewOrReplaceFile(
            file, bytes, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    } catch (...) {
        return false;
    }
}
