#pragma once

#include <vector>

#include <QObject>
#include <QString>

#include "store/ItemRecord.h"
#include "store/SharedList.h"
#include "team/SharedDesk.h"

class TItemStatuses;
class TListRefresh;
class TTrackingList;

// The window's list as this desk's copy of the shared one: the list goes to the database as the window
// shows it when sharing starts, and what comes back (the list as other desks changed it, the statuses
// their searches found) shows in the entries. The link's state is told in the caption and the foot line.
// It hears the desk itself; the window hears it.
class TSharedListFollower : public QObject {
    Q_OBJECT

public:
    TSharedListFollower(TSharedDesk& desk, TTrackingList& list, TItemStatuses& statuses,
                        TListRefresh& refresh, QObject* parent);

    // Shares the list through the database that connection names, its password merged in; empty: this
    // desk's own list only.
    void Open(const QString& connection);
    // The shared list as the database has it: entries removed elsewhere go, entries added elsewhere come,
    // notes changed elsewhere show.
    void Follow(const std::vector<store::SharedEntry>& entries);
    // What another desk's searches brought.
    void ShowRecords(const std::vector<store::ItemRecord>& records);
    void ShowLink(TSharedDesk::Link link, const QString& words);
    // A change the database refused, in words.
    void Refused(const QString& words);
    // The caption's end: the list's counts, and the link's state while the database cannot be used.
    QString CaptionEnd(const QString& counts) const;

signals:
    // Rows whose entries the shared list no longer holds: the window takes them out, as "Удалить" does.
    void rowsGone(const std::vector<int>& rows);
    // Records of entries to show, as the store's own are shown.
    void recordsArrived(const std::vector<store::ItemRecord>& records);
    // The link's state changed: the caption follows.
    void linkShown();
    // A line for the foot of the view.
    void notice(const QString& text);

private:
    void ShowHere(const std::vector<store::ItemRecord>& records);

    TSharedDesk& Desk;
    TTrackingList& List;
    TItemStatuses& Statuses;
    TListRefresh& Refresh;
    // The shared database went away: its return is worth a word.
    bool Reconnecting = false;
    // Counts the Opens: one that waits for the notes is superseded by a later one.
    int Opening = 0;
};
