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
