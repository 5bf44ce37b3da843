#include "history/ItemHistory.h"

#include <utility>

#include "history/CodAmount.h"
#include "history/Folding.h"
#include "history/TableWalk.h"
#include "text/TextRules.h"

namespace history {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Which cell of the header row serves which part of an operation; kNone for none.
struct Columns {
    std::size_t date = kNone;
    std::size_t operation = kNone;
    std::size_t attribute = kNone;
    std::size_t index = kNone;
    std::size_t place = kNone;
    std::size_t count = 0; // cells in the header row

    // The first cell that holds a column's word serves that column.
    void learn(std::size_t cell, std::u16string_view text) {
        const std::u16string folded = foldForMatching(text);
        const auto holds = [&folded](std::u16string_view word) { return text::contains(folded, word); };
        if (date == kNone && holds(u"дата")) {
            date = cell;
        }
        // A cell that holds both words is the date's: the operation needs a cell of its own.
        if (operation == kNone && cell != date && holds(u"операция")) {
            operation = cell;
        }
        if (attribute == kNone && holds(u"атрибут")) {
            attribute = cell;
        }
        if (index == kNone && holds(u"индекс")) {
            index = cell;
        }
        if (place == kNone && (holds(u"место") || holds(u"название"))) {
            place = cell;
        }
    }
};

// The state of one open table: how many rows it has opened and, for its first row, whether that row
// is the history table's header.
struct TableState {
    std::size_t rows = 0;
    std::size_t cells = 0; // of the open row so far
    bool history = false;
    bool headerClass = false;
    bool allTh = true;
    Columns columns;
};

// "101000 Москва": the leading digits are the index, the rest the place.
void splitIndexAndPlace(std::u16string_view text, Operation& operation) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= u'0' && text[digits] <= u'9') {
        ++digits;
    }
    std::size_t rest = digits;
    while (rest < text.size() && (text[rest] == u' ' || text[rest] == u',')) {
        ++rest;
    }
    operation.index = text.substr(0, digits);
    operation.place = text.substr(rest);
}

class HistoryReader : public TableVisitor {
public:
    ItemHistory result;

    void tableOpened() override { tables_.emplace_back(); }

    void tableClosed() override {
        if (tables_.back().history) {
            finished_ = true;
        }
        tables_.pop_back();
    }

    void rowOpened(bool headerClass) override {
        TableState& table = tables_.back();
        ++table.rows;
        table.cells = 0;
        if (table.rows == 1) {
            table.headerClass = headerClass;
        }
        if (table.history) {
            row_ = Operation{};
        }
    }

    void cell(std::u16string_view text, bool thCell) override {
        TableState& table = tables_.back();
        const std::size_t at = table.cells++;
        if (table.rows == 1 && !found_) {
            table.allTh = table.allTh && thCell;
            table.columns.learn(at, text);
            table.columns.count = table.cells;
            return;
        }
        if (!table.history) {
            return;
        }
        if (at == columns_.date) {
            row_.when = parseDateTime(text);
        }
        if (at == columns_.operation) {
            row_.operation = text;
        }
        if (at == columns_.attribute) {
            row_.attribute = text;
        }
        if (at == columns_.index && at == columns_.place) {
            splitIndexAndPlace(text, row_);
        } else if (at == columns_.index) {
            row_.index = text;
        } else if (at == columns_.place) {
            row_.place = text;
        }
    }

    void rowClosed() override {
        TableState& table = tables_.back();
        if (table.rows == 1 && !found_) {
            const Columns& columns = table.columns;
            const bool headerRow = table.headerClass || (columns.count > 0 && table.allTh);
            if (headerRow && columns.date != kNone && columns.operation != kNone) {
                table.history = true;
                found_ = true;
                columns_ = columns;
            }
            return;
        }
        if (!table.history || table.cells != columns_.count) {
            return;
        }
        if (result.operations.size() == kMaxOperations) {
            result.truncated = true;
            finished_ = true;
            return;
        }
        result.operations.push_back(std::move(row_));
    }

    bool done() const override { return finished_; }

private:
    std::vector<TableState> tables_;
    bool found_ = false;    // the history table is known
    bool finished_ = false; // and read to its end
    Columns columns_;       // the history table's
    Operation row_;         // the history table's open row
};

class CodReader : public TableVisitor {
public:
    CodState result;

    void tableOpened() override { rows_.emplace_back(); }
    void tableClosed() override { rows_.pop_back(); }
    void rowOpened(bool) override { rows_.back() = Row{}; }

    void cell(std::u16string_view text, bool) override {
        Row& row = rows_.back();
        ++row.cells;
        if (row.cells == 1) {
            const std::u16string folded = foldForMatching(text);
            if (text::contains(folded, u"состояние") || text::contains(folded, u"статус")) {
                row.field = &result.state;
            } else if (text::contains(folded, u"сумма")) {
                row.field = &result.amount;
            }
        } else if (row.cells == 2 && row.field) {
            row.value = text;
        }
    }

    void rowClosed() override {
        Row& row = rows_.back();
        if (row.cells == 2 && row.field && row.field->empty()) {
            *row.field = std::move(row.value);
        }
    }

    bool done() const override { return !result.amount.empty() && !result.state.empty(); }

private:
    struct Row {
        std::size_t cells = 0;
        std::u16string* field = nullptr; // what the row's first cell names
        std::u16string value;
    };
    std::vector<Row> rows_; // the open row of each open table
};

} // namespace

std::optional<std::size_t> ItemHistory::latestIndex() const {
    std::optional<std::size_t> latest;
    for (std::size_t i = 0; i < operations.size(); ++i) {
        if (!latest) {
            latest = i;
            continue;
        }
        const auto& when = operations[i].when;
        const auto& best = operations[*latest].when;
        if (when ? (!best || *when >= *best) : !best) {
            latest = i;
        }
    }
    return latest;
}

const Operation* ItemHistory::latest() const {
    const auto index = latestIndex();
    return index ? &operations[*index] : nullptr;
}

ItemHistory readHistory(std::u16string_view resultBlock) {
    HistoryReader reader;
    walkTables(resultBlock, reader);
    return std::move(reader.result);
}

CodState readCodDetails(std::u16string_view details) {
    CodReader reader;
    walkTables(details, reader);
    reader.result.kopecks = readKopecks(reader.result.amount);
    return std::move(reader.result);
}

CodState codStateOf(std::u16string amount, std::u16string state) {
    std::optional<std::int64_t> kopecks = readKopecks(amount);
    return {std::move(amount), std::move(state), kopecks};
}

} // namespace history
