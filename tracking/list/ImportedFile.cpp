#include "list/ImportedFile.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>

#include "list/IdentifierBatch.h"
#include "list/TextFileDecoding.h"
#include "list/WorkbookSheet.h"

namespace {

// Whether the cell holds one identifier and nothing else.
bool holdsIdentifier(std::u16string_view cell) {
    const IdentifierBatch batch = splitIdentifierBatch(cell, 0);
    return batch.identifiers.size() == 1 && batch.skipped == 0;
}

// A cell on one line: a cell's line breaks and tabs would split its row.
std::u16string oneLine(std::u16string_view cell) {
    std::u16string line(cell);
    std::replace_if(
        line.begin(), line.end(), [](char16_t c) { return c == u'\n' || c == u'\r' || c == u'\t'; }, u' ');
    return line;
}

const std::u16string* cellAt(const SheetRow& row, std::size_t column) {
    for (const auto& [at, cell] : row) {
        if (at == column) {
            return &cell;
        }
    }
    return nullptr;
}

ImportedFile fromWorkbook(std::string_view bytes) {
    ImportedFile file;
    const SheetReading sheet = readFirstSheet(bytes);
    if (!sheet.problem.empty()) {
        file.problem = u"книга Excel не прочитана: " + sheet.problem;
        return file;
    }
    // The identifiers' column: the one with the most of them, the leftmost of equals.
    std::map<std::size_t, std::size_t> identifiers;
    for (const SheetRow& row : sheet.rows) {
        for (const auto& [column, cell] : row) {
            if (holdsIdentifier(cell)) {
                ++identifiers[column];
            }
        }
    }
    const auto most = std::max_element(identifiers.begin(), identifiers.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    if (most == identifiers.end()) {
        file.problem = u"в первом листе книги нет ни одного почтового идентификатора";
        return file;
    }
    const std::size_t idColumn = most->first;
    // A heading "Заметка" (the program's own export) names the note's column; otherwise the row's other
    // cells are the note.
    std::optional<std::size_t> noteColumn;
    for (const SheetRow& row : sheet.rows) {
        const std::u16string* id = cellAt(row, idColumn);
        if (id && holdsIdentifier(*id)) {
            break;
        }
        for (const auto& [column, cell] : row) {
            if (column != idColumn && cell == u"Заметка") {
                noteColumn = column;
            }
        }
    }
    for (const SheetRow& row : sheet.rows) {
        const std::u16string* id = cellAt(row, idColumn);
        if (!id) {
            continue;
        }
        file.text += oneLine(*id);
        // A heading's or another text's cell stays alone, to be counted as skipped.
        if (holdsIdentifier(*id)) {
            std::u16string note;
            for (const auto& [column, cell] : row) {
                if (column == idColumn || (noteColumn && column != *noteColumn)) {
                    continue;
                }
                if (!note.empty()) {
                    note += u"; ";
                }
                note += oneLine(cell);
            }
            if (!note.empty()) {
                file.text += u'\t' + note;
            }
        }
        file.text += u'\n';
    }
    return file;
}

// Control characters that no text file holds (a tab, line breaks and a form feed do).
bool isBinary(std::u16string_view text) {
    std::size_t controls = 0;
    for (const char16_t c : text) {
        if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r' && c != u'\f') || c == 0x7F) {
            ++controls;
        }
    }
    // A stray one is damage in a text; a picture or a PDF has them throughout.
    return controls > 0 && controls * 100 >= text.size();
}

} // namespace

ImportedFile readImportedFile(std::string_view bytes) {
    if (bytes.starts_with("PK\x03\x04")) {
        return fromWorkbook(bytes);
    }
    if (bytes.starts_with("\xD0\xCF\x11\xE0")) {
        return {{}, u"книга Excel старого формата (.xls) не читается: сохраните её как .xlsx"};
    }
    ImportedFile file{decodeTextFile(bytes), {}};
    if (isBinary(file.text)) {
        file.text.clear();
        file.problem = u"файл не текст, не CSV и не книга Excel (.xlsx)";
    }
    return file;
}
