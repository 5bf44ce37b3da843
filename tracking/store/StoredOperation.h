#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

// What makes an operation of an item the same one (its date, words, attribute and place) in one integer,
// for a unique index of two integers instead of four texts: FNV-1a over the date and the texts' code
// units, each text after its length, so that no two different operations share their input. Two
// different operations of one item take the same value with a chance of about one in 2^64.
inline std::int64_t operationIdentity(const history::Operation& operation) {
    std::uint64_t hash = 14695981039346656037ULL;
    const auto add = [&hash](std::uint64_t value, int bytes) {
        for (int byte = 0; byte < bytes; ++byte) {
            hash = (hash ^ ((value >> (8 * byte)) & 0xFFU)) * 1099511628211ULL;
        }
    };
    const std::optional<std::int64_t> date = storedDate(operation);
    add(date ? 1U : 0U, 1);
    add(static_cast<std::uint64_t>(date.value_or(0)), 8);
    for (const std::u16string* text : {&operation.operation, &operation.attribute, &operation.place}) {
        add(text->size(), 8);
        for (const char16_t unit : *text) {
            add(unit, 2);
        }
    }
    return static_cast<std::int64_t>(hash);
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
