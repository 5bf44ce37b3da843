#include "list/EntryRemoval.h"

#include <string>

#include "list/ListBox.h"
#include "list/ListSharing.h"
#include "list/TrackingList.h"
#include "messages/WindowQuestion.h"
#include "search/Searches.h"

TEntryRemoval::TEntryRemoval(TListBox& listBox, TTrackingList& list, TSearches& searches,
                             TListSharing& sharing, QObject* parent)
    : QObject(parent), ListBox(listBox), List(list), Searches(searches), Sharing(sharing) {}

void TEntryRemoval::RemoveOne(int index) {
    Searches.Cancel(*List.ItemAt(index));
    Sharing.Remove({List.StoreKeyAt(index)});
    List.Remove(index);
    List.SaveKeptList();
    List.UpdateMarks();
}

void TEntryRemoval::RemoveAll() {
    Searches.CancelAll();
    Sharing.Remove(List.StoreKeys());
    List.Clear();
    List.SaveKeptList();
    List.UpdateMarks();
}

void TEntryRemoval::AskToRemoveDelivered(QWidget* window) {
    const std::size_t delivered = List.DeliveredRows().size();
    if (delivered == 0) {
        emit notice(QStringLiteral("Вручённых отправлений в списке нет"));
        return;
    }
    askInWindow(window,
                QStringLiteral("Убрать из списка вручённые и возвращённые отправителю "
                               "отправления: %1?\nИх история останется в базе.")
                    .arg(delivered),
                QStringLiteral("Убрать"), [this] {
                    // The list as it is now: searches may have ended while the question was open.
                    const std::vector<int> rows = List.DeliveredRows();
                    RemoveRows(rows, true);
                    emit notice(QStringLiteral("Убрано из списка: %1").arg(rows.size()));
                });
}

void TEntryRemoval::RemoveUnshared(const std::vector<int>& rows) {
    RemoveRows(rows, false);
}

void TEntryRemoval::RemoveRows(const std::vector<int>& rows, bool byUser) {
    if (byUser) {
        std::vector<std::u16string> keys;
        for (const int row : rows)
            keys.push_back(List.StoreKeyAt(row));
        Sharing.Remove(keys);
    }
    const int selected = ListBox.ItemIndex();
    bool selectedGone = false;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        Searches.Cancel(*List.ItemAt(*row));
        selectedGone = selectedGone || *row == selected;
        List.Remove(*row);
    }
    List.SaveKeptList();
    List.UpdateMarks();
    if (selectedGone)
        emit selectionGone();
}
