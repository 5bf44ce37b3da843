#pragma once

#include <string>
#include <string_view>

// An imported file (dropped, or chosen with "Добавить из файла…") made into text for the batch.
struct ImportedFile {
    // The lines: of a text or CSV file its text, of a workbook one line a row with the identifier first
    // and then the row's other cells (or its "Заметка" column alone), so that the rest of the row is the
    // identifier's note.
    std::u16string text;
    // What the file is, where it was not understood, in words for the user; empty when it was read.
    std::u16string problem;
};

// A workbook (.xlsx) by its zip signature: its first sheet, the column with the most identifiers giving
// each row's identifier. Any other file is text (see decodeTextFile); one that holds control characters
// no text has (a picture, a PDF, an old .xls) is said not to be a list.
ImportedFile readImportedFile(std::string_view bytes);
