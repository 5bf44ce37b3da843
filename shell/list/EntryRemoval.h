#pragma once

#include <vector>

class TListSharing;
class TSearches;
class TTrackingList;

// Entries leaving the list: at the user's word ("Удалить", "Очистить", "Убрать вручённые") or because the
// shared list no longer holds them. Their searches still waiting for a place are no longer wanted
// (running ones and the views waiting on them keep their items); the shared list hears of the user's
// removals; the kept list and the marks follow.
class TEntryRemoval {
public:
    TEntryRemoval(TTrackingList& list, TSearches& searches, TListSharing& sharing);

    // The entry at index, at the user's word.
    void RemoveOne(int index);
    // Every entry, at the user's word: those the list shows, not those another desk added a moment ago.
    void RemoveAll();
    // The rows, in list order; whether selected was among them. byUser: the shared list hears of it, as
    // of "Убрать вручённые"; not for entries that the shared list itself no longer holds.
    bool RemoveRows(const std::vector<int>& rows, int selected, bool byUser);

private:
    TTrackingList& List;
    TSearches& Searches;
    TListSharing& Sharing;
};
