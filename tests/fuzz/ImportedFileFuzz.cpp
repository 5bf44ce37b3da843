// Feeds the import arbitrary files and checks what it promises of any file.
// Input: one flag byte, then the file. Flag bit 0 clear: the rest is the file as it is (a text in any
// encoding, or anything else). Set: the rest is cut at 0xFF bytes into a workbook's parts (the sheet,
// the shared strings, the workbook, its relationships), which are packed into a zip archive first, so that
// the workbook's XML is reached without the mutations having to make a valid archive.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <zip.h>

#include "list/IdentifierBatch.h"
#include "list/ImportedFile.h"
#include "list/LineNotes.h"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The parts packed into an archive in memory; empty when libzip refuses.
std::string archiveOf(const std::vector<std::string_view>& parts) {
    constexpr std::array<const char*, 4> names{"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml",
                                               "xl/workbook.xml", "xl/_rels/workbook.xml.rels"};
    std::string bytes;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (memory == nullptr) {
        return bytes;
    }
    zip_source_keep(memory);
    zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, nullptr);
    if (archive == nullptr) {
        zip_source_free(memory);
        zip_source_free(memory);
        return bytes;
    }
    for (std::size_t at = 0; at < parts.size() && at < names.size(); ++at) {
        zip_source_t* part = zip_source_buffer(archive, parts[at].data(), parts[at].size(), 0);
        if (part != nullptr && zip_file_add(archive, names[at], part, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(part);
        }
    }
    if (zip_close(archive) < 0) {
        zip_discard(archive);
    } else if (zip_source_open(memory) == 0) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_source_stat(memory, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0) {
            bytes.resize(stat.size);
            if (zip_source_read(memory, bytes.data(), stat.size) != static_cast<zip_int64_t>(stat.size)) {
                bytes.clear();
            }
        }
        zip_source_close(memory);
    }
    zip_source_free(memory);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string file;
    if ((data[0] & 1) != 0) {
        std::vector<std::string_view> parts;
        std::size_t start = 0;
        for (std::size_t cut; (cut = rest.find('\xFF', start)) != std::string_view::npos; start = cut + 1) {
            parts.push_back(rest.substr(start, cut - start));
        }
        parts.push_back(rest.substr(start));
        file = archiveOf(parts);
    } else {
        file.assign(rest);
    }

    const ImportedFile imported = readImportedFile(file);
    // A file is either read or said not to be understood, never both.
    check(imported.problem.empty() || imported.text.empty());
    // What the batch does with the text holds for any text.
    const std::vector<LineNote> notes = notesFromLines(imported.text);
    const IdentifierBatch batch =
        splitIdentifierBatch(notes.empty() ? imported.text : withoutNotes(imported.text));
    check(batch.identifiers.size() <= imported.text.size());
    for (const LineNote& note : notes) {
        check(!note.identifier.empty() && note.note.find(u'\n') == std::u16string::npos);
    }
    return 0;
}
