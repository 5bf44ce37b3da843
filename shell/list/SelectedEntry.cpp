/*
 * Turns a typed identifier into the list's selected entry, and tells the statuses when a new
 * item's page has been seen. Submit builds on Find and tells its negative results apart: -2 ends
 * it, while -1 adds an entry and saves the kept list. The selection is held by the list box alone,
 * so Seen reads it from there and has to run after the selection is set.
 */
#include "list/SelectedEntry.h"

#include <string>

#include "list/ItemStatuses.h"
#include "list/ListBox.h"
#include "list/ListSharing.h"
#include "list/TrackingList.h"
#include "messages/MessageBoxes.h"
#include "text/TextRules.h"

namespace {

const QString WrongLengthMessage = QStringLiteral("Не верный почтовый идентификатор отправления.\n"
                                                  "Почтовый идентификатор должен быть:\n"
                                                  " 14- символьный для внутрироссийских РПО\n"
                                                  "или 13- символьный для международных РПО.");

} // namespace

TSelectedEntry::TSelectedEntry(TListBox& listBox, TTrackingList& list, TItemStatuses& statuses,
                               TListSharing& sharing, QObject* parent)
    : QObject(parent), ListBox(listBox), List(list), Statuses(statuses), Sharing(sharing) {}

int TSelectedEntry::Find(const QString& text) {
    if (text.isEmpty())
        return -2;
    // Trimmed only to measure the length: text of spaces alone is reported as a wrong length,
    // while List.Find gets the text as typed and makes its own key.
    const std::u16string identifier = text::trim(text.toStdU16String());
    if (identifier.size() != 13 && identifier.size() != 14) {
        showPlainMessage(WrongLengthMessage);
        return -2;
    }
    const int index = List.Find(text);
    if (index >= 0)
        ListBox.SetItemIndex(index);
    return index;
}

std::shared_ptr<TBarcods> TSelectedEntry::Submit(const QString& text) {
    const int found = Find(text);
    if (found == -2)
        return nullptr;

    std::shared_ptr<TBarcods> item;
    const std::u16string key = TTrackingList::StoreKey(text);
    if (found == -1) {
        item = std::make_shared<TBarcods>();
        item->Barcode = text.toStdU16String();
        ListBox.SetItemIndex(List.Add(text, item));
        List.SaveKeptList();
        Sharing.Add({key});
    } else {
        item = List.ItemAt(found);
        Seen();
    }
    // The user's own search runs here; no other desk takes it meanwhile.
    Sharing.Hold({key});
    return item;
}

void TSelectedEntry::Seen() {
    const int index = ListBox.ItemIndex();
    if (index < 0)
        return;
    const TListEntry& entry = *ListBox.Entry(index);
    if (entry.Record && entry.Record->isNew) {
        // The copy carries the store key made from the entry's text; the entry's own record is not
        // changed here.
        store::ItemRecord shown = *entry.Record;
        shown.identifier = TTrackingList::StoreKey(entry.text());
        Statuses.MarkSeen(shown);
    }
}

void TSelectedEntry::ShowRecords(const std::vector<store::ItemRecord>& records) {
    List.ShowRecords(records);
    Seen();
}

// With three entries left, index 3 selects row 2 and index 1 selects the entry that moved up into
// row 1.
bool TSelectedEntry::SelectNear(int index) {
    if (index < ListBox.count())
        ListBox.SetItemIndex(index);
    else if (index - 1 >= 0)
        ListBox.SetItemIndex(index - 1);
    else
        return false;
    return true;
}
