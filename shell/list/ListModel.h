#pragma once

#include <memory>
#include <vector>

#include <QAbstractTableModel>

#include "list/ListEntry.h"

// The list's entries in their order of entry, served to views row by row as they ask. An entry tells
// the model what it shows anew; the model tells the views of the rows, columns and roles that changed,
// and of nothing else.
class TListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // The check-digit warning (bool), whether the entry is new (bool), the value a column sorts by and the
    // folded words a find matches.
    static constexpr int CheckMismatchRole = Qt::UserRole + 1;
    static constexpr int NewRole = Qt::UserRole + 2;
    static constexpr int SortRole = Qt::UserRole + 3;
    static constexpr int FoldedRole = Qt::UserRole + 4;

    using QAbstractTableModel::QAbstractTableModel;
    ~TListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    int Count() const { return static_cast<int>(Entries.size()); }
    TListEntry* Entry(int row) const;
    // The entry's row; -1 for an entry the model does not hold.
    int Row(const TListEntry* entry) const;
    void Insert(int row, std::unique_ptr<TListEntry> entry);
    std::unique_ptr<TListEntry> Take(int row);
    void Clear();

private:
    friend class TListEntry;
    void Changed(const TListEntry& entry, const TEntryShown& before);
    void Renumber(int from);

    std::vector<std::unique_ptr<TListEntry>> Entries;
};
