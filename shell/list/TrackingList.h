#pragma once

#include <memory>
#include <vector>

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include "list/ListBox.h"
#include "store/ItemRecord.h"

class QTimer;
class TSearches;

// The tracking list behind the list box: its entries found by identifier and by item without a walk of
// the list, the entries' marks and the caption's counts, the list as CSV rows, and the kept list beside
// the executable. The index follows the list box's model, whoever changes it.
class TTrackingList : public QObject {
    Q_OBJECT

public:
    // markTimer: runs while any search is unfinished, to bring the marks up to date every quarter of a
    // second; its owner calls UpdateMarks at each tick. keptListFile: where the list is kept between runs.
    TTrackingList(TListBox& listBox, QTimer& markTimer, const TSearches& searches,
                  const QString& keptListFile, QObject* parent);

    // The index of the first entry whose store key is text's; -1 when none.
    int Find(const QString& text) const;
    // Whether an entry holds the item.
    bool Holds(const TBarcods& item) const { return ByItem.contains(&item); }
    // Appends an entry for text (as given) holding item; returns its index.
    int Add(const QString& text, std::shared_ptr<TBarcods> item);
    const std::shared_ptr<TBarcods>& ItemAt(int index) const { return List.Entry(index)->Item(); }
    void Remove(int index);
    void Clear();
    // Puts an entry back at row (or at the end, where the list is shorter now), as it was.
    void Insert(int row, std::unique_ptr<TListEntry> entry);
    // The identifiers as given, in list order.
    QStringList Identifiers() const;

    // Brings every entry's mark and the counts up to date, and stops the mark timer once no search is
    // unfinished. Each search seen ending is told (searchEnded).
    void UpdateMarks();
    // What the store knows of items: their entries show it.
    void ShowRecords(const std::vector<store::ItemRecord>& records);
    // How many days a moving item may go without a new operation before its entry says so.
    void SetStuckDays(int days);
    int StuckDays() const { return StuckDaysAllowed; }
    int Count() const { return List.count(); }
    // The entries' store keys, as the store knows their items.
    std::vector<std::u16string> StoreKeys() const;
    std::u16string StoreKeyAt(int index) const { return StoreKey(List.item(index)->text()); }
    // The store key of an identifier as given: trimmed, and in Latin letters where it was typed with
    // Cyrillic ones that look like them, so that both are one entry and one item.
    static std::u16string StoreKey(const QString& identifier);
    // The entries added since entriesAdded was last told, which the caller asks the store for itself:
    // they are not told.
    std::vector<std::u16string> TakeAdded();
    // The first entry of a store key; none when no entry holds it.
    TListEntry* EntryOf(const std::u16string& key) const;
    // What "Убрать вручённые" takes, as the store last said (summary::deliveredRemovalOf): the rows whose
    // item was delivered or returned to its sender, in list order, and how many delivered ones it leaves,
    // as their cash on delivery is not yet paid to the sender.
    struct TDeliveredRows {
        std::vector<int> Rows;
        int KeptForCod = 0;
    };
    TDeliveredRows DeliveredRows() const;
    // Searches waiting or running, as the marks last showed them.
    int Unfinished() const { return UnfinishedCount; }
    // Starts the mark timer unless it runs.
    void WatchJobs();

    // Writes the list as CSV or a workbook, in its order or, given shownRows, those rows in that order;
    // false (and a message) when the file cannot be written.
    bool SaveListAs(const QString& filePath, const std::vector<int>* shownRows = nullptr);
    // Tells the caption's counts again, as the view now shows the list.
    void ShowCounts();

    // Replaces the kept list with the list as it is; a failure is said once (notice) until it works again.
    void SaveKeptList();
    // The kept list's identifiers; a file that is no list is said so once the window is there.
    std::vector<std::u16string> ReadKeptList();
    // At start: an entry for each identifier of the kept list. Returns their store keys, which the caller
    // asks the store for (TakeAdded).
    std::vector<std::u16string> RestoreKeptList();

signals:
    // The caption's counts: empty for an empty list, else " — N: готово ..., ошибок ..., в работе ...".
    void countsChanged(const QString& counts);
    // A line for the foot of the view.
    void notice(const QString& text);
    // A search of an entry's item has ended, as the entry shows it now.
    void searchEnded(const store::SearchOutcome& outcome);
    // Entries were added for these items (store keys), told once per turn of the event loop: their
    // records are wanted.
    void entriesAdded(const std::vector<std::u16string>& keys);
    // No entry holds these items (store keys) any more: removed, or the list cleared.
    void entriesRemoved(const std::vector<std::u16string>& keys);

private:
    void Indexed(int first, int last);
    void Unindexing(int first, int last);
    void Reindex();

    TListBox& List;
    QTimer& MarkTimer;
    const TSearches& Searches;
    const QString KeptListFile;
    bool KeptListFailureShown = false;
    int StuckDaysAllowed;
    int UnfinishedCount = 0;
    int DoneCount = 0;
    int FailedCount = 0;
    int NewCount = 0;
    QString CountsShown;
    std::vector<std::u16string> Added; // told at the next turn of the event loop
    // The first entry of each trimmed identifier, and the entry of each item.
    QHash<QString, TListEntry*> ByIdentifier;
    QHash<const TBarcods*, TListEntry*> ByItem;
};
