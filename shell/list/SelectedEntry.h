#pragma once

#include <memory>
#include <vector>

#include <QObject>
#include <QString>

#include "job/Barcods.h"
#include "store/ItemRecord.h"

class TItemStatuses;
class TListBox;
class TListSharing;
class TTrackingList;

// The entry the user deals with: a typed identifier finds or adds its entry, which becomes the selected
// one and is held for this desk's own search; the selected entry whose page is in view is no longer new;
// after a removal the selection moves to a neighbour.
class TSelectedEntry : public QObject {
    Q_OBJECT

public:
    TSelectedEntry(TListBox& listBox, TTrackingList& list, TItemStatuses& statuses, TListSharing& sharing,
                   QObject* parent);

    // Validates an identifier and selects its entry: the entry's index, -1 for a valid identifier in no
    // entry, -2 when there is nothing to do (empty, or the wrong length, which has been reported).
    int Find(const QString& text);
    // A typed identifier's entry, found or added (and kept), selected and held for the user's own search,
    // which the caller starts; none when there is nothing to search.
    std::shared_ptr<TBarcods> Submit(const QString& text);
    // The selected entry's page is shown: its item is no longer new.
    void Seen();
    // What the store knows of items: the entries show it, and the selected entry's page is in view as its
    // search ends, so what it brought is seen.
    void ShowRecords(const std::vector<store::ItemRecord>& records);
    // The selected entry at index went: the entry now there is selected, else the one before it; false
    // when the list is empty.
    bool SelectNear(int index);

private:
    TListBox& ListBox;
    TTrackingList& List;
    TItemStatuses& Statuses;
    TListSharing& Sharing;
};
