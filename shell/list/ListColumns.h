#pragma once

// The list's columns, in their first order. At the list's first width only the identifier shows.
enum ListColumn : int {
    ColumnIdentifier,
    ColumnStatus,
    ColumnNote,
    ColumnOperation,
    ColumnDate,
    ColumnPlace,
    ColumnCod,
    ColumnLastSearch,
    ListColumnCount
};
