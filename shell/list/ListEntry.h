#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QFont>
#include <QIcon>
#include <QString>
#include <QVariant>

#include "job/Barcods.h"
#include "list/ListColumns.h"
#include "store/ItemRecord.h"

// Where an entry's latest job stands, as the entry shows it.
// Ticket: waiting for the answer to a ticket of the tracking service's batch access.
enum class TEntryState { Waiting, Running, Done, Failed, Ticket };

class TListModel;

// What an entry shows: its mark, its tooltip, whether it is new, and each column's words and the value
// the column sorts by.
struct TEntryShown {
    QIcon Icon;
    qint64 IconKey = 0;
    QString ToolTip;
    bool IsNew = false;
    bool CheckMismatch = false;
    std::array<QString, ListColumnCount> Words;
    std::array<QVariant, ListColumnCount> SortKeys;
    // The kinds of entry it is (entry_kind bits in list/ListFilter.h).
    std::uint32_t Kinds = 0;
    // The identifier as the store knows it.
    QString Key;
    // What a find matches: the identifier, note, status words and place, folded (lower case, ё as е).
    QString Folded;
};

// A list entry: the identifier as first typed and the entry's hold on its tracking item, with what the
// entry shows of its latest job. Held by the list's model, which it tells of what it shows anew.
class TListEntry {
public:
    TListEntry(const QString& text, std::shared_ptr<TBarcods> item);

    const std::shared_ptr<TBarcods>& Item() const { return Barcods; }
    const QString& text() const { return Text; }
    const QString& toolTip() const { return Shown.ToolTip; }
    const QIcon& icon() const { return Shown.Icon; }
    // The list's face, bold for a new entry.
    QFont font() const;
    const TEntryShown& Showing() const { return Shown; }
    // Shows shown; the model tells its views of the parts that differ, and only of those.
    void Show(TEntryShown shown);

    // The state shown; none before the entry was first shown.
    std::optional<TEntryState> State;
    // When the latest ended job ended (as the window saw it), and why it failed; read for that job,
    // whose end record this is, and read again for the next one, whatever the state shown meanwhile.
    QDateTime CheckedAt;
    QString Reason;
    std::shared_ptr<const TJobEnd> EndShown;
    // The identifier's check digit does not agree with its number.
    bool CheckMismatch = false;
    // What the store knows of the item: its status, latest operation, cash on delivery, whether it is
    // new. None until the store has answered.
    std::optional<store::ItemRecord> Record;
    // Searches of the item that failed in a row, as this list saw them end.
    int FailuresInRow = 0;

private:
    friend class TListModel;

    QString Text;
    std::shared_ptr<TBarcods> Barcods;
    TEntryShown Shown;
    TListModel* Model = nullptr;
    int Row = -1;
};
