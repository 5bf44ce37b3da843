#pragma once

#include <string>
#include <string_view>
#include <vector>

// An identifier of a pasted or imported text, with the words its line holds beside it.
struct LineNote {
    std::u16string identifier; // letters as given
    std::u16string note;
    friend bool operator==(const LineNote&, const LineNote&) = default;
};

// The notes a text's lines give their identifiers: for each line with exactly one identifier (as
// splitIdentifierBatch finds them) and other text, that text as the identifier's note. The text before
// the identifier and the text after it are each trimmed of blanks, separators (; , | : tabs), quotes and
// dashes, and of a bracket around the identifier, then joined by one blank. A line with nothing else
// gives no note, so a note the identifier had stays; a line with two identifiers or more gives none, as
// its words belong to neither. In the order of the text; an identifier on several lines takes the first
// note.
std::vector<LineNote> notesFromLines(std::u16string_view text);

// The text with the words that give notes taken out: each line that gives a note is left with its
// identifier alone, so that those words are not counted as skipped tokens. Lines end in "\n".
std::u16string withoutNotes(std::u16string_view text);
