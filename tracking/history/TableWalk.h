#pragma once

#include <cstddef>
#include <string_view>

namespace history {

// What a walk over the tables of a piece of HTML reports, for the innermost open table only: a cell of
// a table nested in another cell belongs to the nested table, and its text is not part of the outer cell.
class TableVisitor {
public:
    virtual ~TableVisitor() = default;
    virtual void tableOpened() {}
    // Also at the end of the text for every table still open, innermost first.
    virtual void tableClosed() {}
    // headerClass: the row's class attribute names row_HEADER_dark.
    virtual void rowOpened(bool headerClass) { (void)headerClass; }
    // The cell's text: entities decoded, white space collapsed to single blanks, trimmed. thCell: a th.
    virtual void cell(std::u16string_view text, bool thCell) { (void)text, (void)thCell; }
    virtual void rowClosed() {}
    // Checked after every tag: true ends the walk there, with no further events.
    virtual bool done() const { return false; }
};

// Walks markup once, from the start: time linear in its length, memory in the longest cell. Rows and
// cells close as a browser closes them (a new row closes the open one, a new cell the open cell, the
// table's end both); a cell outside a row opens one. Comments, scripts and styles hold no tables.
// Tables nested deeper than 64 are read as if their tags were not there, and their text dropped; a
// cell's text is kept to its first kMaxCellText units, so that no answer costs more than a little memory.
void walkTables(std::u16string_view markup, TableVisitor& visitor);

constexpr std::size_t kMaxCellText = 1000;

} // namespace history
