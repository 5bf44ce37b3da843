/*
 * Holds the rows behind the list's views and answers Qt's queries from the TEntryShown that each
 * entry carries. Show on an entry swaps in the new state and passes the old one to Changed, which
 * compares the two and signals the cells and roles that differ. A held entry knows its model and
 * its row, so Row needs no search through the vector; Insert and Take keep both in step with the
 * vector, with Renumber's help, between Qt's begin and end calls.
 */
#include "list/ListModel.h"

#include <algorithm>
#include <utility>

namespace {

const char* const Headings[ListColumnCount] = {"Идентификатор", "Статус", "Заметка",     "Операция",
                                               "Дата",          "Место",  "Нал. платёж", "Проверено"};

} // namespace

TListEntry::TListEntry(const QString& text, std::shared_ptr<TBarcods> item)
    : Text(text), Barcods(std::move(item)) {
    Shown.Words[ColumnIdentifier] = text;
}

QFont TListEntry::font() const {
    QFont face;
    face.setBold(Shown.IsNew);
    return face;
}

void TListEntry::Show(TEntryShown shown) {
    // Whatever the caller put in the identifier column is overwritten, so that column stays equal
    // to Text.
    shown.Words[ColumnIdentifier] = Text;
    TEntryShown before = std::exchange(Shown, std::move(shown));
    // An entry outside a model just keeps the new state, and Insert later brings it in as it
    // stands.
    if (Model)
        Model->Changed(*this, before);
}

TListModel::~TListModel() = default;

int TListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Count();
}

int TListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ListColumnCount;
}

QVariant TListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= Count())
        return {};
    const TEntryShown& shown = Entries[static_cast<std::size_t>(index.row())]->Shown;
    const auto column = static_cast<std::size_t>(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return shown.Words[column];
    case Qt::ToolTipRole:
        return shown.ToolTip;
    case Qt::DecorationRole:
        return index.column() == ColumnIdentifier ? QVariant(shown.Icon) : QVariant();
    case CheckMismatchRole:
        return index.column() == ColumnIdentifier && shown.CheckMismatch;
    case NewRole:
        return shown.IsNew;
    case SortRole:
        // A column without a sort key of its own sorts by its displayed words.
        return shown.SortKeys[column].isValid() ? shown.SortKeys[column] : QVariant(shown.Words[column]);
    case FoldedRole:
        return shown.Folded;
    default:
        return {};
    }
}

QVariant TListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= ListColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(Headings[section]);
    if (role == Qt::InitialSortOrderRole)
        // The latest first, at the first click.
        return section == ColumnDate || section == ColumnLastSearch ? Qt::DescendingOrder
                                                                    : Qt::AscendingOrder;
    return {};
}

TListEntry* TListModel::Entry(int row) const {
    return row >= 0 && row < Count() ? Entries[static_cast<std::size_t>(row)].get() : nullptr;
}

int TListModel::Row(const TListEntry* entry) const {
    // The stored Row counts only under this model: a null entry, or one held elsewhere, gives -1.
    return entry && entry->Model == this ? entry->Row : -1;
}

void TListModel::Insert(int row, std::unique_ptr<TListEntry> entry) {
    // With three entries, row 10 becomes 3 (the end) and -1 becomes 0. The clamp comes first
    // because the views are told this row.
    row = std::clamp(row, 0, Count());
    beginInsertRows({}, row, row);
    entry->Model = this;
    Entries.insert(Entries.begin() + row, std::move(entry));
    // Entries from the new one on have moved down; their rows must be right before endInsertRows,
    // when views start asking.
    Renumber(row);
    endInsertRows();
}

std::unique_ptr<TListEntry> TListModel::Take(int row) {
    if (row < 0 || row >= Count())
        return nullptr;
    beginRemoveRows({}, row, row);
    // Moved out before the erase, which then destroys an empty pointer and not the entry.
    std::unique_ptr<TListEntry> entry = std::move(Entries[static_cast<std::size_t>(row)]);
    Entries.erase(Entries.begin() + row);
    entry->Model = nullptr;
    entry->Row = -1;
    Renumber(row);
    endRemoveRows();
    return entry;
}

void TListModel::Clear() {
    beginResetModel();
    Entries.clear();
    endResetModel();
}

void TListModel::Renumber(int from) {
    for (auto row = static_cast<std::size_t>(from); row < Entries.size(); ++row)
        Entries[row]->Row = static_cast<int>(row);
}

void TListModel::Changed(const TListEntry& entry, const TEntryShown& before) {
    const TEntryShown& now = entry.Shown;
    const int row = entry.Row;
    // Kinds has no role of its own in data, so its change is announced through FoldedRole.
    const bool folded = now.Folded != before.Folded || now.Kinds != before.Kinds;
    for (int column = 0; column < ListColumnCount; ++column) {
        const auto at = static_cast<std::size_t>(column);
        QList<int> roles;
        if (now.Words[at] != before.Words[at])
            roles << Qt::DisplayRole;
        if (now.SortKeys[at] != before.SortKeys[at])
            roles << SortRole;
        if (now.ToolTip != before.ToolTip)
            roles << Qt::ToolTipRole;
        if (now.IsNew != before.IsNew)
            roles << NewRole;
        if (column == ColumnIdentifier) {
            // IconKey stands for the icon in the comparison: a different icon under the same key
            // is not announced.
            if (now.IconKey != before.IconKey)
                roles << Qt::DecorationRole;
            if (now.CheckMismatch != before.CheckMismatch)
                roles << CheckMismatchRole;
            if (folded)
                roles << FoldedRole;
        }
        // One signal per column, as the role sets differ: a new status word together with a
        // changed IsNew gives two roles in the status column and NewRole alone in columns
        // otherwise unchanged.
        if (!roles.isEmpty())
            emit dataChanged(index(row, column), index(row, column), roles);
    }
}
