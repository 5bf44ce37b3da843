#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/DateTime.h"

namespace history {

// One row of the site's history table. Texts are the cells' texts (entities decoded, white space
// collapsed, trimmed, at most 1,000 UTF-16 units); empty where the table has no such column.
struct Operation {
    std::optional<DateTime> when; // none when the date cell could not be read
    std::u16string operation;
    std::u16string attribute;
    std::u16string index; // the postal index of the place
    std::u16string place;
    // The operator's codes of the operation's type and attribute (OperType and OperAttr), where the
    // answer gives them: the API's do, the site's pages do not.
    std::optional<int> typeCode = std::nullopt;
    std::optional<int> attributeCode = std::nullopt;

    friend bool operator==(const Operation&, const Operation&) = default;
};

// No answer makes an item's history longer than this; later rows are not read.
constexpr std::size_t kMaxOperations = 1000;

struct ItemHistory {
    std::vector<Operation> operations; // in the table's order
    bool truncated = false;            // the table went on past kMaxOperations rows

    // The operation with the latest date; of equal dates, the later row. Rows without a date count only
    // when no row has one (then the last row). nullopt without operations.
    std::optional<std::size_t> latestIndex() const;
    const Operation* latest() const;

    friend bool operator==(const ItemHistory&, const ItemHistory&) = default;
};

// Reads the history table from the result block of a search answer: the first table whose first row
// (of class row_HEADER_dark, or of th cells) has a cell that holds "Дата" and another that holds
// "Операция" (any case, ё read as е). Its columns are known by their header words, in any order:
// "Дата", "Операция", "Атрибут", "Индекс", "Место" or "название"; one cell may serve both index and
// place ("Индекс и название места"), whose text then splits at the end of its leading digits. Every
// later row with as many cells as the header is an operation. No such table (a notice that the item is
// not found, an error): no operations. Linear in the block's length.
ItemHistory readHistory(std::u16string_view resultBlock);

// What the site's cash-on-delivery details say: the texts of the second cells of the first two-cell
// rows whose first cell holds "Сумма", and "Состояние" or "Статус". Empty where there is no such row.
struct CodState {
    std::u16string amount;
    std::u16string state;

    bool known() const { return !amount.empty() || !state.empty(); }
    friend bool operator==(const CodState&, const CodState&) = default;
};

CodState readCodDetails(std::u16string_view details);

} // namespace history
