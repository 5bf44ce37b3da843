#include "ResultFile.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "CharsetDecoding.h"
#include "TextRules.h"

bool WriteResultFile(std::u16string_view path, const LineList& content) noexcept {
    try {
        const std::string bytes = encodeWindows1251(content.text());
        // The native path of this platform is UTF-8 bytes.
        const std::filesystem::path file(text::toUtf8(path));
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        if (!out) {
            return false;
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // close() flushes; a failed flush or close (a full disk) sets failbit.
        out.close();
        return !out.fail();
    } catch (...) {
        return false;
    }
}
