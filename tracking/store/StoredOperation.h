#pragma once

#include <cstdint>
#include <optional>

#include "history/ItemHistory.h"

// An operation in five columns, as every database of the store keeps it: its date as wall-clock seconds
// (NULL when the date could not be read), its words, its attribute, the postal index and the place.
namespace store {

inline std::optional<std::int64_t> storedDate(const history::Operation& operation) {
    if (!operation.when) {
        return std::nullopt;
    }
    return operation.when->wallSeconds();
}

// The operator's code of an operation's type or attribute as a column keeps it, and back; a value no code
// can be (a hand edit) reads as none.
inline std::optional<std::int64_t> columnOfCode(std::optional<int> code) {
    return code ? std::optional<std::int64_t>(*code) : std::nullopt;
}
inline std::optional<int> storedCode(std::optional<std::int64_t> column) {
    if (!column || *column < 0 || *column > 1'000'000) {
        return std::nullopt;
    }
    return static_cast<int>(*column);
}

// row: one row of a query, with OptionalInteger(column) and Text(column); first: the date's column.
template <class Row> history::Operation readStoredOperation(const Row& row, int first) {
    history::Operation operation;
    if (const auto when = row.OptionalInteger(first)) {
        operation.when = history::DateTime::fromWallSeconds(*when);
    }
    operation.operation = row.Text(first + 1);
    operation.attribute = row.Text(first + 2);
    operation.index = row.Text(first + 3);
    operation.place = row.Text(first + 4);
    return operation;
}

} // namespace store
