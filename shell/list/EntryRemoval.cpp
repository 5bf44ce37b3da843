#include "list/EntryRemoval.h"

#include <string>

#include "list/ListSharing.h"
#include "list/TrackingList.h"
#include "search/Searches.h"

TEntryRemoval::TEntryRemoval(TTrackingList& list, TSearches& searches, TListSharing& sharing)
    : List(list), Searches(searches), Sharing(sharing) {}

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

bool TEntryRemoval::RemoveRows(const std::vector<int>& rows, int selected, bool byUser) {
    if (byUser) {
        std::vector<std::u16string> keys;
        for (const int row : rows)
            keys.push_back(List.StoreKeyAt(row));
        Sharing.Remove(keys);
    }
    bool selectedGone = false;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        Searches.Cancel(*List.ItemAt(*row));
        selectedGone = selectedGone || *row == selected;
        List.Remove(*row);
    }
    List.SaveKeptList();
    List.UpdateMarks();
    return selectedGone;
}
